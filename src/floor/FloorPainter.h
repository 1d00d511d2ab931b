#pragma once

#include "floor/FigureCache.h"
#include "floor/FloorScene.h"

#include <QByteArray>
#include <QImage>
#include <QRegion>
#include <array>

class QPainter;

// Paints laid-out floor frames: the backdrop, then for every figure its halo (when hot), its ring
// (when it is the own figure) and the figure itself, then all name plates.
//
// With caching on (the default) the backdrop is kept as an image per size, door hover, unread count
// and pixel ratio (the last two kept, so hovering the door back and forth paints nothing anew), and
// figures and plates come from a FigureCache. With caching off everything is painted directly: the
// reference the cached picture is checked against. Plates stand on whole device pixels either way,
// where text is laid anyway. Main thread only.
class FloorPainter {
public:
    // Paints the whole frame, or with `dirty` only what lies inside it (the rest of the device is left
    // as it is): within `dirty` the pixels are those of a whole paint.
    void paint(QPainter& painter, const FloorFrame& frame, const std::optional<QRegion>& dirty = {});

    // Where the pictures of two frames can differ: the whole floor when its size, scale, backdrop or
    // number of figures changed, else the places before and after of every figure or plate that
    // moved or changed. Painting `after` inside it over a painted `before` gives `after`. Empty when the
    // two frames look the same, as while everybody rests.
    static QRegion changes(const FloorFrame& before, const FloorFrame& after);

    void setCaching(bool on) { caching_ = on; }
    // How many backdrop images were made so far (for tests).
    int backdropsMade() const { return backdropsMade_; }

private:
    struct Backdrop {
        QByteArray key;
        QImage image;
    };
    const QImage& backdrop(QPainter& painter, const FloorFrame& frame);
    // Paints the frame, or only what lies in `part`.
    void paintPart(QPainter& painter, const FloorFrame& frame, const std::optional<QRect>& part);

    std::array<Backdrop, 2> backdrops_;
    int nextBackdrop_ = 0;
    int backdropsMade_ = 0;
    FigureCache figures_;
    bool caching_ = true;
};
