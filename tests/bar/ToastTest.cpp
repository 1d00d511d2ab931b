// Toasts of text from outside: measured once, as far as they show, and painted from a picture.
#include "BarFixture.h"

#include "bar/BarNotices.h"
#include "bar/NookBar.h"
#include "platform/TextRules.h"

#include <QPaintEngine>
#include <QTest>

namespace {

// A paint device that counts the characters a paint lays out as text, and draws nothing.
class TextCounter final : public QPaintDevice {
public:
    explicit TextCounter(QSize size) : size_(size) {}
    qsizetype characters = 0;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    struct Engine final : QPaintEngine {
        explicit Engine(TextCounter* counter) : QPaintEngine(AllFeatures), counter(counter) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { counter->characters += item.text().size(); }
        Type type() const override { return User; }
        TextCounter* counter;
    };
    QSize size_;
    mutable Engine engine_{this};
};

} // namespace

// A notice of a thousand colour emoji: measured once, as far as the plate shows it, and painted from a
// picture made once, so no frame lays out the text (each such layout cost a second and more).
TEST_F(BarRootTest, AToastOfAThousandEmojiShowsWhatFitsAndLaysOutNoTextWhenItPaints)
{
    makeBar();
    const char32_t flag[] = {0x1F1E8, 0x1F1F3};
    const QString text = QString::fromUcs4(flag, 2).repeated(1000);
    net->toastMsg(text);
    queue.runReady();
    ASSERT_TRUE(root()->toast);
    EXPECT_EQ(root()->toast->geometry(), QRect(20, 12, 850, 24));
    const auto painted = [&] {
        TextCounter counter(root()->toast->size());
        root()->toast->render(&counter);
        return counter.characters;
    };
    // At most the flags that fit, never the text's thousand (four UTF-16 units each).
    EXPECT_LE(painted(), 4 * 80);
    const QString shown = root()->toast->shownText();
    EXPECT_TRUE(shown.endsWith("…"));
    EXPECT_TRUE(text.startsWith(shown.chopped(1)));
    EXPECT_LE(platform::characterCount(shown), 80) << "about 75 flags fit in 824 px";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            queue.runReady();
            return root()->toast->pictureReady();
        },
        10000));
    EXPECT_EQ(painted(), 0);
    // A short toast shows whole, without an ellipsis.
    root()->showToast("第二条");
    EXPECT_EQ(root()->toast->shownText(), "第二条");
}

