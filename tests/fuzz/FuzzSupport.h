#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// What every fuzz target needs around its entry point. Targets call start() first on every input; it
// sets the process up once. Inputs that a parser reads from a file go through inputFile().
namespace fuzzsupport {

// Once per process: HOME and the XDG folders in a private temporary folder (nothing a target writes
// reaches the user's files, and it is removed at exit), the offscreen platform, one QGuiApplication
// (fonts and pictures need it), and Qt's messages silenced (the parsers' complaints about broken
// input would only slow the run down).
void start();

// The input as bytes (a copy).
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the input into a file called `name` in a private folder, replacing the last input of that
// name, and gives its path. Aborts when it cannot be written: that is no finding of the parser.
QString inputFile(const uint8_t* data, size_t size, const QString& name);

// The private folder of this process (removed at exit).
QString scratch();

// Aborts with a message when a parser broke a promise of its header; libFuzzer keeps the input.
void require(bool condition, const char* what);

} // namespace fuzzsupport
