// The floor for any Qt program's start-up on an X server, as the start-up bench times it beside the
// program: a QApplication that shows one 68x68 translucent frameless window where the ball sits by
// default (14 from the right edge and 30 above the bottom of the screen's free area), painting a disc,
// and nothing more.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class Disc final : public QWidget {
public:
    Disc()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        setGeometry(free.right() + 1 - 82, free.bottom() + 1 - 30 - 68, 68, 68);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x8a, 0x2b, 0x1f));
        p.drawEllipse(rect().adjusted(4, 4, -4, -4));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Disc disc;
    disc.show();
    return QApplication::exec();
}
