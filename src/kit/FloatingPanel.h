#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DeskWindow;
class QWidget;

// The shape every floating panel shares (the settings window, the ask sheet, the game picker, the
// whisper window, the office panel): one frameless, translucent window whose content paints its own
// rounded plate, at a level among the panels or out of the levels (see PanelParts), made hidden with the
// panel and owned by it. A panel is placed over an anchor window by its own rule and shown there with the
// keyboard; it is hidden, never closed, by close(), by Alt+F4 and by the window manager's close, so its
// content survives until it is shown again. Main thread only.
//
// A panel derives from SharedPanel (below), gives its shape to the constructor, puts its content into
// window(), hides itself on its content's close signal, and calls presentOver() from its own show():
//
//     GamePicker::GamePicker(DeskNet& net, QObject* parent)
//         : SharedPanel({QStringLiteral("gamePicker"), QStringLiteral("约人玩一局"),
//                        PanelGeometry::kPickerSize, PanelParts::kPickerLevel, 14}, parent),
//           body_(new GamePickerView(window()))
//     {
//         closeOn(body_, &GamePickerView::closeRequested);
//     }
class FloatingPanel : public QObject {
    Q_OBJECT
public:
    struct Shape {
        QString objectName;
        QString title;
        QSizeF size;
        std::optional<int> level; // PanelParts::k…Level; none: out of the levels
        qreal radius = 0;         // of the plate, for the clip where translucency does not work
    };
    // Where a panel goes: from the anchor's frame (none without an anchor) and the visible frame of its
    // screen, all bottom-up, to the panel's frame.
    using Placement = std::function<QRectF(const std::optional<QRectF>& anchor, const QRectF& visible)>;

    explicit FloatingPanel(const Shape& shape, QObject* parent = nullptr);
    // Takes the window, and the content in it, along.
    ~FloatingPanel() override;

    DeskWindow* window() const { return window_.get(); }
    // Hides the panel; what it shows stays.
    void close();

protected:
    // Places the window by `place` over `above` (none: on the main screen) and shows it above the
    // panels of its level with the keyboard (see PanelParts::present).
    void presentOver(QWidget* above, const Placement& place);

private:
    std::unique_ptr<DeskWindow> window_;
    qreal radius_;
};

// A floating panel of which the program has one: made on first use by its default constructor and kept
// until the process ends. It is not destroyed at exit, where its widgets would outlive the application
// object; a run or a session may still report into it until then.
template <typename Panel> class SharedPanel : public FloatingPanel {
public:
    static Panel& shared()
    {
        static Panel* const panel = new Panel;
        return *panel;
    }

protected:
    // Hides the panel whenever `content` sends `closeSignal` (its close button, Esc), while both live.
    template <typename Content, typename Signal> void closeOn(Content* content, Signal closeSignal)
    {
        connect(content, closeSignal, this, &FloatingPanel::close);
    }

private:
    // Only the panel it names derives from it.
    friend Panel;
    explicit SharedPanel(const Shape& shape, QObject* parent = nullptr) : FloatingPanel(shape, parent) {}
};
