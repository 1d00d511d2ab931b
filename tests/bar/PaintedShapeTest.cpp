#include "bar/PaintedShape.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

namespace {

// Paints one opaque strip, and a block that idles: it stands at `rest` while the content paints as at
// rest, else at `idler`.
class Strip : public QWidget {
public:
    explicit Strip(QWidget* parent) : QWidget(parent) {}
    QRect strip;
    QRect idler;
    QRect rest;
    bool atRest = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(strip, Qt::darkGreen);
        p.fillRect(atRest ? rest : idler, Qt::darkRed);
    }
};

struct Shaped {
    Shaped()
    {
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(200, 40);
        content = new Strip(&window);
        content->setGeometry(window.rect());
        shape = new PaintedShape(content);
        shape->translucent = [] { return false; };
        shape->idle = [this] { return std::exchange(idled, QRegion()); };
        shape->atRest = [this](bool on) { content->atRest = on; };
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && shape->active();
    }
    // Whether the shape covers exactly `expected` (however the two are split into rectangles).
    bool is(const QRegion& expected) const { return (shape->shape() ^ expected).isEmpty(); }
    // Waits until it does.
    bool becomes(const QRegion& expected)
    {
        return QTest::qWaitFor([&] { return is(expected); }, 2000);
    }

    QWidget window{nullptr, Qt::Window | Qt::FramelessWindowHint};
    Strip* content;
    PaintedShape* shape;
    QRegion idled; // repainted only because the block idled
};

} // namespace

// The shape follows repaints: strips of every width and offset, joining and leaving, must come out
// exactly (they are read sixteen pixels at a time where the processor can).
TEST(PaintedShape, FollowsStripsOfAnyWidthAndOffsetExactly)
{
    Shaped s;
    s.content->strip = QRect(3, 2, 40, 10);
    ASSERT_TRUE(s.show());
    EXPECT_TRUE(s.is(s.content->strip));

    const QRect strips[] = {QRect(37, 5, 20, 8),  QRect(37, 5, 5, 8),  QRect(50, 0, 16, 40),
                            QRect(61, 3, 33, 30), QRect(0, 0, 200, 1), QRect(183, 10, 17, 20)};
    for (const QRect& next : strips) {
        const QRect before = s.content->strip;
        s.content->strip = next;
        // Repainted as the floor repaints: only where the strip was and where it is now.
        s.content->update(before.united(next));
        EXPECT_TRUE(s.becomes(QRegion(next)))
            << next.x() << "," << next.y() << " " << next.width() << "x" << next.height();
    }
}

// What idles is followed only as it stands at rest, even when a child laid over it goes while it idles.
TEST(PaintedShape, FollowsWhatIdlesOnlyAsItStandsAtRest)
{
    Shaped s;
    s.content->strip = QRect(3, 2, 40, 10);
    s.content->rest = s.content->idler = QRect(100, 10, 10, 20);
    ASSERT_TRUE(s.show());
    const QRegion atRest = QRegion(s.content->strip) + s.content->rest;
    EXPECT_TRUE(s.is(atRest));

    auto* note = new QWidget(s.content);
    note->setAutoFillBackground(true);
    QPalette palette = note->palette();
    palette.setColor(QPalette::Window, Qt::darkBlue);
    note->setPalette(palette);
    note->setGeometry(95, 0, 30, 8);
    note->show();
    EXPECT_TRUE(s.becomes(atRest + note->geometry()));

    for (const QPoint by : {QPoint(3, -2), QPoint(-4, 1), QPoint(9, -8), QPoint(0, 0)}) {
        const QRect before = s.content->idler;
        s.content->idler = s.content->rest.translated(by);
        s.idled += before.united(s.content->idler);
        s.content->update(before.united(s.content->idler));
        if (by.isNull())
            delete note; // its place is repainted along with the idle motion's
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (!by.isNull()) {
            EXPECT_TRUE(s.is(atRest + note->geometry())) << by.x() << "," << by.y();
        }
    }
    EXPECT_TRUE(s.becomes(atRest));
}
