// Paint time of one floor frame with 30 figures (layout included), at device pixel ratios 1 and 2,
// through the caches and directly, and of the frames the floor view paints: only where they changed.
// The goal is under 2 ms a frame through the caches.
//
//   cmake -B build -DORLO_BUILD_BENCH=ON && cmake --build build --target floor_bench
//   QT_QPA_PLATFORM=offscreen build/bench/floor/floor_bench
#include "floor/FloorPainter.h"
#include "floor/FloorScene.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QList<DeskNet::Person> crowd(int count)
{
    static const char* const outfits[] = {
        R"({"hair": {"id": "long", "color": "#5A3A22"}, "top": {"color": "#3F6B8E"}, "face": {"eyes": "shades"}})",
        R"({"hair": {"id": "short", "color": "#8A5A22"}, "top": {"color": "#2E6B5E"},
            "acc": {"head": {"id": "cap", "color": "#C9A44C"}}})",
        R"({"skin": "#C08A60", "hair": {"id": "pony", "color": "#AAAAAA"}, "top": {"color": "#FFFFFF"}})",
        R"({"hair": {"id": "bun"}, "acc": {"head": {"id": "wusha", "color": "#22222A"}}})",
        R"({})",
    };
    QList<DeskNet::Person> people;
    for (int i = 0; i < count; ++i) {
        DeskNet::Person p;
        p.id = QStringLiteral("u%1").arg(i);
        p.name = QStringLiteral("名字 %1").arg(i);
        p.act = i % 7 == 6 ? QStringLiteral("away") : QString();
        p.outfit = QJsonDocument::fromJson(outfits[i % 5]).object();
        people.append(p);
    }
    return people;
}

// Paints frames of a floor 980 wide (room for 30) while everybody idles, as the floor does 20 times a
// second while anyone moves. Each iteration lays out and paints one frame 1/20 s after the last.
void paintFrames(benchmark::State& state, qreal dpr, bool caching)
{
    FloorScene scene;
    scene.setPeople(crowd(30), 0);
    scene.setMyID(QStringLiteral("u3"));
    FloorPainter painter;
    painter.setCaching(caching);
    QImage image(int(980 * dpr), int(156 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    double now = 100;
    qsizetype figures = 0;
    for (auto _ : state) {
        scene.tick(now, false);
        const FloorFrame frame = scene.layout(QSizeF(980, 156), 1, now);
        figures = qsizetype(frame.figures.size());
        image.fill(Qt::transparent);
        QPainter p(&image);
        painter.paint(p, frame);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
        now += 0.05;
    }
    state.counters["figures"] = double(figures);
}

// The same idling crowd as the floor view paints it: each frame only where it differs from the last,
// over the last frame (the window system clears what is painted again). "painted" is the share of the
// floor's area painted per frame.
void paintChanges(benchmark::State& state, qreal dpr)
{
    FloorScene scene;
    scene.setPeople(crowd(30), 0);
    scene.setMyID(QStringLiteral("u3"));
    FloorPainter painter;
    const QSizeF size(980, 156);
    QImage image(int(size.width() * dpr), int(size.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    double now = 100;
    FloorFrame shown = scene.layout(size, 1, now);
    {
        QPainter p(&image);
        painter.paint(p, shown);
    }
    double area = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        now += 0.05;
        scene.tick(now, false);
        FloorFrame next = scene.layout(size, 1, now);
        const QRegion dirty = FloorPainter::changes(shown, next);
        if (!dirty.isEmpty()) {
            QPainter p(&image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : dirty)
                p.fillRect(r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.paint(p, next, dirty);
        }
        for (const QRect& r : dirty)
            area += r.width() * r.height();
        ++frames;
        shown = std::move(next);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["painted"] = area / (size.width() * size.height() * double(std::max<qint64>(frames, 1)));
}

void changesDpr1(benchmark::State& s)
{
    paintChanges(s, 1);
}
void changesDpr2(benchmark::State& s)
{
    paintChanges(s, 2);
}

void cachedDpr1(benchmark::State& s)
{
    paintFrames(s, 1, true);
}
void cachedDpr2(benchmark::State& s)
{
    paintFrames(s, 2, true);
}
void directDpr1(benchmark::State& s)
{
    paintFrames(s, 1, false);
}
void directDpr2(benchmark::State& s)
{
    paintFrames(s, 2, false);
}

} // namespace

BENCHMARK(cachedDpr1)->Unit(benchmark::kMicrosecond);
BENCHMARK(cachedDpr2)->Unit(benchmark::kMicrosecond);
BENCHMARK(directDpr1)->Unit(benchmark::kMicrosecond);
BENCHMARK(directDpr2)->Unit(benchmark::kMicrosecond);
BENCHMARK(changesDpr1)->Unit(benchmark::kMicrosecond);
BENCHMARK(changesDpr2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
