#include "bar/PaintedShape.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Paints one opaque strip and nothing else.
class Strip : public QWidget {
public:
    explicit Strip(QWidget* parent) : QWidget(parent) {}
    QRect strip;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(strip, Qt::darkGreen); }
};

} // namespace

// The shape follows repaints read from the window's own picture, sixteen pixels at a time where it can:
// strips of every width and offset, joining and leaving, must come out exactly.
TEST(PaintedShape, FollowsStripsOfAnyWidthAndOffsetExactly)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(200, 40);
    auto* content = new Strip(&window);
    content->setGeometry(window.rect());
    auto* shape = new PaintedShape(content);
    shape->translucent = [] { return false; };
    content->strip = QRect(3, 2, 40, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(shape->active());
    EXPECT_EQ(shape->shape(), QRegion(content->strip));

    const QRect strips[] = {QRect(37, 5, 20, 8),  QRect(37, 5, 5, 8),  QRect(50, 0, 16, 40),
                            QRect(61, 3, 33, 30), QRect(0, 0, 200, 1), QRect(183, 10, 17, 20)};
    for (const QRect& next : strips) {
        const QRect before = content->strip;
        content->strip = next;
        // Repainted as the floor repaints: only where the strip was and where it is now.
        content->update(before.united(next));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shape->shape() == QRegion(next); }, 2000))
            << next.x() << "," << next.y() << " " << next.width() << "x" << next.height();
    }
    // A repaint is read as it ends: the shape has followed before anything else runs.
    const QRect before = content->strip;
    content->strip = QRect(20, 20, 30, 10);
    content->repaint(before.united(content->strip));
    EXPECT_EQ(shape->shape(), QRegion(content->strip));
}
