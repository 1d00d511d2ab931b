#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <functional>

// The files the compression bench gives both tools: one of every kind the tools meet, made for the purpose.
namespace bench {

struct Kind {
    QString name;
    std::function<bool(const QString& dir, const QString& path)> make;
    int rounds = 3;
    // A file made to take a reader's time and memory (content that inflates to gigabytes): it is neither
    // drawn to compare nor held to Ghostscript's size, which only reading it whole could match, but to the
    // bounds for any input: 60 s and 256 MB.
    bool hostile = false;
    // Where the renderer cannot show the input as it is meant to look, a file that shows the same plainly,
    // which the outputs are compared with instead.
    std::function<bool(const QString& dir, const QString& path)> reference = {};
};
QList<Kind> compressionKinds();

// A photograph-like picture: sky, sun, hills, foliage, and sensor grain.
QImage scenery(int width, int height, quint32 seed);

} // namespace bench
