// bar_watch_tool: shows the bar with sample people (ORLO_FAKE) at the bottom of the X display and reads
// the bar's place on the screen as often as the X server lets it, from a thread of its own, for a while.
// A pixel shown black (0, 0, 0) is counted when the bar painted it neither black nor at all in the frames
// around that moment: the program renders its own content every floor frame beside the reading, and a
// pixel it renders at least half opaque and black may show black. The bar's windows stand wherever the
// bar's own code puts them; the test that starts this tool sets the desktop, the window manager and the
// compositing manager.
//
//   bar_watch_tool SECONDS [WORST.png]
//
// Prints "cut yes" or "cut no" whenever the bar is cut or translucent, from the start (a compositing
// manager may come or go while it runs); "shown X Y W H" (native pixels) once the bar is on the screen
// and the reading starts; then,
// after SECONDS, one line of figures:
//   captures N per_second R black_max M black_median D longest_ms L runs_over_two_frames K
// (black_*: wrongly black pixels per capture; longest_ms: the longest time one pixel stayed wrongly
// black; runs_over_two_frames: how many times a pixel stayed wrongly black longer than two floor frames).
// With WORST.png, the capture with the most wrongly black pixels is kept as a picture of them (white on
// a transparent ground), with the time it was taken in milliseconds after the watch began in its name.
#include "bar/NookBar.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "session/DeskNet.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two frames of the floor's animation (a frame every 0.05 s).
constexpr double kTwoFramesMs = 100;
// How far before and after a capture the program's own renderings count for it: a rendering is made
// once per frame beside the painting, so the painting a capture shows lies within a frame or so of it.
constexpr double kRenderSlackMs = 120;

double msSince(Clock::time_point start, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - start).count();
}

void print(const QByteArray& line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

// Pixel indices (y * width + x) of one picture, with when it was taken.
struct Pixels {
    double ms = 0;
    std::vector<int> at;
};

// Reads the rectangle of the screen again and again on a connection of its own, keeping the black
// pixels of each reading.
class ScreenReader {
public:
    ScreenReader(QRect area, Clock::time_point start) : area_(area), start_(start) {}
    ~ScreenReader() { stop(); }

    void run()
    {
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const std::vector<Pixels>& captures() const { return captures_; }

private:
    void loop()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        while (!done_) {
            xcb_get_image_reply_t* image = xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area_.x()), int16_t(area_.y()),
                              uint16_t(area_.width()), uint16_t(area_.height()), ~0u),
                nullptr);
            const Clock::time_point now = Clock::now();
            if (!image)
                continue;
            const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
            const int count = xcb_get_image_data_length(image) / 4;
            Pixels black;
            black.ms = msSince(start_, now);
            for (int i = 0; i < std::min(count, area_.width() * area_.height()); ++i) {
                if ((data[i] & 0xFFFFFFu) == 0)
                    black.at.push_back(i);
            }
            std::free(image);
            captures_.push_back(std::move(black));
        }
        xcb_disconnect(c);
    }

    QRect area_;
    Clock::time_point start_;
    std::atomic<bool> done_{false};
    std::thread thread_;
    std::vector<Pixels> captures_;
};

// What the bar paints black, rendered every frame: the pixels at least half opaque and black.
class OwnRenderings {
public:
    OwnRenderings(QWidget* content, QSize native, Clock::time_point start)
        : content_(content), native_(native), start_(start)
    {
    }
    void take()
    {
        const qreal dpr = content_->devicePixelRatioF();
        QImage picture(native_, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        content_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        Pixels black;
        black.ms = msSince(start_, Clock::now());
        for (int y = 0; y < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                if (qAlpha(row[x]) >= 128 && (row[x] & 0xFFFFFFu) == 0)
                    black.at.push_back(y * picture.width() + x);
            }
        }
        renderings_.push_back(std::move(black));
    }
    // Whether pixel `i` was rendered black within the slack around `ms`.
    bool black(int i, double ms) const
    {
        for (const Pixels& r : renderings_) {
            if (r.ms < ms - kRenderSlackMs || r.ms > ms + kRenderSlackMs)
                continue;
            if (std::binary_search(r.at.begin(), r.at.end(), i))
                return true;
        }
        return false;
    }

private:
    QWidget* content_;
    QSize native_;
    Clock::time_point start_;
    std::vector<Pixels> renderings_;
};

// The figures over all captures.
QByteArray figures(const std::vector<Pixels>& captures, const OwnRenderings& own, QSize size, const QString& worst)
{
    const int pixels = size.width() * size.height();
    int most = 0;
    QImage picture;
    const double seconds =
        captures.size() < 2 ? 1 : std::max(0.001, (captures.back().ms - captures.front().ms) / 1000);
    std::vector<int> perCapture;
    std::vector<double> since(size_t(pixels), -1); // when each pixel began to be wrongly black
    std::vector<double> last(size_t(pixels), -1);  // the last capture it was wrongly black in
    double longest = 0;
    int runsOver = 0;
    const auto close = [&](int i) {
        const double length = last[size_t(i)] - since[size_t(i)];
        longest = std::max(longest, length);
        if (length > kTwoFramesMs)
            ++runsOver;
        since[size_t(i)] = -1;
    };
    for (const Pixels& capture : captures) {
        int wrong = 0;
        std::vector<char> now(size_t(pixels), 0);
        for (const int i : capture.at) {
            if (own.black(i, capture.ms))
                continue;
            ++wrong;
            now[size_t(i)] = 1;
            if (since[size_t(i)] < 0)
                since[size_t(i)] = capture.ms;
            last[size_t(i)] = capture.ms;
        }
        for (int i = 0; i < pixels; ++i) {
            if (since[size_t(i)] >= 0 && !now[size_t(i)])
                close(i);
        }
        perCapture.push_back(wrong);
        if (!worst.isEmpty() && wrong > most) {
            most = wrong;
            picture = QImage(size, QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
            for (int i = 0; i < pixels; ++i) {
                if (now[size_t(i)])
                    picture.setPixel(i % size.width(), i / size.width(), qRgb(255, 255, 255));
            }
            picture.setText(QStringLiteral("ms"), QString::number(capture.ms));
        }
    }
    for (int i = 0; i < pixels; ++i) {
        if (since[size_t(i)] >= 0)
            close(i);
    }
    if (!picture.isNull())
        picture.save(QString(worst).replace(QStringLiteral(".png"), QStringLiteral("-") +
                                                                         picture.text(QStringLiteral("ms")).section('.', 0, 0) +
                                                                         QStringLiteral(".png")));
    std::vector<int> sorted = perCapture;
    std::sort(sorted.begin(), sorted.end());
    const int max = sorted.empty() ? 0 : sorted.back();
    const int median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    return QByteArray("captures ") + QByteArray::number(qsizetype(captures.size())) + " per_second " +
           QByteArray::number(double(captures.size()) / seconds, 'f', 0) + " black_max " +
           QByteArray::number(max) + " black_median " + QByteArray::number(median) + " longest_ms " +
           QByteArray::number(longest, 'f', 0) + " runs_over_two_frames " + QByteArray::number(runsOver);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orlo-watch-XXXXXX"));
    testsupport::isolateHome(home.path());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("ORLO_LAN_OFF", "1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double seconds = args.value(1).toDouble();
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bar_watch_tool SECONDS\n");
        return 2;
    }

    DeskWidget bar(DeskNet::shared());
    bar.syncSize();
    DeskWindow* window = bar.window();
    const QRect screen = window->screen()->geometry();
    window->move(screen.right() - window->width() - 22, screen.bottom() - window->height() - 8);
    window->orderFront();

    const Clock::time_point start = Clock::now();
    std::unique_ptr<ScreenReader> reader;
    std::unique_ptr<OwnRenderings> own;
    QRect native;
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, [&] {
        if (own)
            own->take();
    });
    // Once the bar is on the screen where it was put (the window manager may take a moment).
    QTimer startWatch;
    QObject::connect(&startWatch, &QTimer::timeout, [&] {
        if (!window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        startWatch.stop();
        const qreal dpr = window->devicePixelRatioF();
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        const QPoint nativeOrigin =
            screen.topLeft() + QPoint(qRound((origin.x() - screen.x()) * dpr), qRound((origin.y() - screen.y()) * dpr));
        native = QRect(nativeOrigin, (QSizeF(window->size()) * dpr).toSize());
        print("shown " + QByteArray::number(native.x()) + ' ' + QByteArray::number(native.y()) + ' ' +
              QByteArray::number(native.width()) + ' ' + QByteArray::number(native.height()));
        own = std::make_unique<OwnRenderings>(bar.root(), native.size(), start);
        reader = std::make_unique<ScreenReader>(native, start);
        reader->run();
        frames.start(50);
        QTimer::singleShot(int(seconds * 1000), [&] { QCoreApplication::exit(0); /* quit() would ask the bar, which never closes */ });
    });
    startWatch.start(20);
    QTimer cut;
    std::optional<bool> wasCut;
    QObject::connect(&cut, &QTimer::timeout, [&] {
        if (wasCut != !bar.translucent()) {
            wasCut = !bar.translucent();
            print(*wasCut ? "cut yes" : "cut no");
        }
    });
    cut.start(10);
    app.exec();
    if (!reader) {
        print("never shown");
        return 1;
    }
    reader->stop();
    print(figures(reader->captures(), *own, native.size(), args.value(2)));
    return 0;
}
