#pragma once

#include "documents/OfficeTool.h"
#include "office/ToolBadge.h"

#include <QPixmap>
#include <QWidget>
#include <array>

class QPainter;

// One tile of the office panel: a rounded plate with the tool's coloured badge, title and subtitle.
// It is plain, hot while the pointer is over it, or pressed while the left button that went down on
// it is held there; a press released inside the tile sends `tapped`, one released outside does nothing.
// Each look is painted once into a cached picture (per size and pixel ratio); painting only copies it.
class ToolCard : public QWidget {
    Q_OBJECT
public:
    enum class Look { Plain, Hot, Pressed };

    explicit ToolCard(OfficeTool tool, QWidget* parent = nullptr);

    const OfficeTool& tool() const { return tool_; }
    bool hot() const { return hot_; }
    bool pressed() const { return pressed_; }
    // Pressed wins over hot.
    Look look() const;

    // Draws a tile of `size` in the given look, in the tile's own coordinates.
    static void paintTile(QPainter& p, const OfficeTool& tool, const ToolBadge& badge, const QSizeF& size,
                          Look look);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setState(bool hot, bool pressed);
    const QPixmap& picture(Look look) const;

    OfficeTool tool_;
    ToolBadge badge_;
    bool hot_ = false;
    bool pressed_ = false;
    mutable std::array<QPixmap, 3> cache_;
};
