#pragma once

#include "platform/QueueTimer.h"
#include "session/DeskNet.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>

class BarRoot;
class ChatLogView;
class DeskWindow;
class FloorView;
class HeldWindow;
class HintBubble;
class HoverColumn;
class LoginCard;
class PersonCard;
class PlateButton;
class QMenu;
class QMouseEvent;
class RoundBtn;
class PaintedShape;
class Toast;
namespace platform {
class HoverPad;
}
class VertField;

// The bar's window and what the bar asks of the program around it. The window is a slim frameless
// window that floats above ordinary windows on every desktop; its only content is the bar root. Its
// height follows the bar size step, its width the number of people on the floor within the screen's
// limits; re-sizing keeps its right and bottom edges. It can be dragged by its background unless the
// bar is locked. Where translucent windows show black, the root lives in a translucent window held
// inside the bar window (see kit/HeldWindow.h); the bar follows a compositing manager that starts or
// quits while it runs (see platform/CompositorWatch.h). Made on the first expansion and kept; main
// thread only.
class DeskWidget : public QObject {
    Q_OBJECT
public:
    explicit DeskWidget(DeskNet& net = DeskNet::shared(), QObject* parent = nullptr);
    ~DeskWidget() override;

    DeskWindow* window() const { return window_.get(); }
    BarRoot* root() const { return root_; }

    // The bar's size for a number of people and a screen's visible width, at the current bar size step.
    static QSizeF barSize(int people, qreal screenWidth);
    // Fits the window to the root's people, keeping its right and bottom edges inside the screen.
    void syncSize();
    // Hides or shows the chat log (the "barLogHidden" preference) and reloads the bar.
    void toggleLog();

    // Whether a press on the bar's background drags the window.
    bool movable() const { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    // Moves the window with the pointer from a press once the pointer has moved past the drag threshold:
    // through the window manager where it can, else by following the pointer until the button is
    // released. A click moves nothing.
    void dragWindow(QMouseEvent* press);

    // Whether the bar shows as a translucent window (a compositing manager runs) or as one cut to what
    // it paints; switches between the two, keeping the window's place and whether it is shown.
    bool translucent() const { return !held_; }
    void setTranslucent(bool translucent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // What the bar asks of the program.
    void collapseAsked();               // collapse into the ball
    void zellAsked();                   // open the town web window
    void webAsked();                    // open the public web site
    void serverAsked();                 // ask for a new server address
    void logAsked();                    // show the log file
    void restAsked();                   // rest for an hour
    void settingsAsked(QWidget* above); // show the settings window above the bar
    void officeAsked(QWidget* above);   // show the office toolbox above the bar

private:
    std::unique_ptr<DeskWindow> window_;
    // The content's own window inside the bar window, where held. Declared after the bar window, so it
    // goes first, as HeldWindow asks.
    std::unique_ptr<HeldWindow> held_;
    BarRoot* root_;
    bool movable_ = true;
    bool made_ = false; // the first setTranslucent() builds the window's kind
};

// The bar's content, left to right: the round-button column, the chat log with the chat input (or,
// while logged out, the login button in its place) and the floor with the people online; toasts and
// hints float above. It follows the session: every change reloads it and every notice becomes a toast.
class BarRoot : public QWidget {
    Q_OBJECT
public:
    explicit BarRoot(DeskNet& net = DeskNet::shared(), QWidget* parent = nullptr);
    ~BarRoot() override;

    QPointer<DeskWidget> owner;

    HoverColumn* col;
    ChatLogView* log;
    VertField* field;
    PlateButton* loginBtn;
    FloorView* floor;
    QList<RoundBtn*> btns;
    QPointer<Toast> toast;
    HintBubble* hint;
    // Without a compositing manager the window is cut to what the bar paints, and the faded column's
    // place answers to the pointer through a pad under the bar.
    PaintedShape* paintedShape;
    platform::HoverPad* columnPad;

    // Refreshes everything from the session and lays the bar out at once; then emits reloaded().
    void reload();
    // Places the children for the current size.
    void layoutParts();
    // Puts the column's pad where the column is, or takes it away while the window is not shaped or
    // not shown.
    void placeColumnPad();
    // Number of people the last reload put on the floor.
    int peopleCount() const { return peopleCount_; }
    LoginCard* loginCard() const { return login_.get(); }
    // The person card, made on the first pick and reused.
    PersonCard* card() const { return card_.get(); }

    // The column: fades in (0.14 s) or out (0.45 s); leaving the bar with office mode on collapses it
    // after 12 s unless the pointer comes back.
    void showColumn(bool show);
    bool colShown() const { return colShown_; }
    bool officeTimerPending() const { return officeTimer_.isActive(); }

    // Input.
    void sendTapped();
    void loginTapped();

    // Notices.
    void showToast(const QString& text);
    void scheduleTip(const QString& text, const QRectF& anchor);
    void showTip(const QString& text, const QRectF& anchor);
    void placeTip(const QRectF& anchor);
    void hideTip();
    bool hintDoor() const { return hintDoor_; }
    bool tipPending() const { return hintTimer_.isActive(); }

    // The gear's menu of less frequent commands, made anew for each right click (the caller owns it);
    // and what its items do. Each forwarding item asks the program through the bar's signals.
    QMenu* makeGearMenu();
    void menuZell();
    void menuLog();
    void menuServer();
    // The blacklist in the confirmation sheet, one button to lift each block.
    void menuBlocked();
    void menuRest();
    void menuOpenLog();

    // Self-test aids (see BarSelfTest.cpp). Sample people that fill the floor when ORLO_FAKE names a
    // number: "fake0", "fake1", … (at most kMaxFakes); none for anything but a decimal number of at
    // least 1.
    static constexpr int kMaxFakes = 200;
    static QList<DeskNet::Person> samplePeople(const std::optional<QString>& count);
    // The typing test: clicks the chat input, types `text` key by key and presses Return, all as
    // events sent through `window`, and logs what it sees ("自测" + label + ① … ④). With `force` the
    // input is given the keyboard when the click did not.
    void probe(const QString& label, QWidget* window, const QString& text, bool force);
    // The door test: moves the pointer onto the door through the window and logs the door's place, and
    // 0.6 s later whether the door is lit and its hint shown; with "click" it also clicks the door.
    void debugDoor(const QString& action);

    // The door's rectangle in the root's coordinates.
    QRectF doorRectInRoot() const;
    // The host of the public web site that the door opens.
    static QString siteHost();

Q_SIGNALS:
    // After every reload.
    void reloaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildButtons();
    void buildFloor();
    void tapped(RoundBtn* button);
    void hovered(RoundBtn* button, bool inside);
    void pick(const DeskNet::Person& person);
    // The sample people of ORLO_FAKE (empty without it).
    static const QList<DeskNet::Person>& fakes();
    void gearMenu(RoundBtn* button);
    QRectF buttonRectInRoot(const RoundBtn* button) const;
    // Whether the pointer is over the bar as the pointer sees it: its painted parts, or the column's
    // place while the pad stands in for it.
    bool pointerOverBar() const;
    // The window that shows the bar, which panels and cards stand by; none while the root has no window.
    QWidget* barWindow() const;

    DeskNet& net_;
    std::unique_ptr<LoginCard> login_;
    std::unique_ptr<PersonCard> card_;
    platform::QueueTimer hintTimer_;
    RoundBtn* hintFor_ = nullptr;
    bool hintDoor_ = false;
    QString hintText_;
    QRectF hintAnchor_;
    int peopleCount_ = 0;
    bool colShown_ = false;
    platform::QueueTimer officeTimer_;
    bool padPending_ = false;
};
