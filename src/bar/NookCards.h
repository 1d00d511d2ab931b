#pragma once

#include "platform/QueueTimer.h"
#include "session/DeskNet.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

class AskSheet;
class DeskWindow;
class ElidedLabel;
class GamePicker;
class LanTransfer;
class PaperView;
class PersonCardView;
class PlateButton;
class QLabel;
class QWidget;
class VertField;
class WhisperPanel;

// The person card: a small dark card that floats just above the bar near the pointer when the user
// picks a person on the floor. Its capsule names the person and what the person is doing; its six
// actions greet, open the whisper window, send a file over the local network, send tea, invite to a
// game, and block or report. Every action closes the card, then either whispers a fixed text through
// the session, opens a panel, asks through the confirmation sheet before blocking or reporting, or
// shares a file and whispers its link (with the key in its fragment). Left alone it closes after
// 30 s. It never takes the keyboard. One per bar, reused for every pick. Main thread only.
class PersonCard : public QObject {
    Q_OBJECT
public:
    static constexpr double kCloseSeconds = 30;

    // What the card opens beyond the session; the program's own panels unless a test gives others.
    struct Services {
        std::function<WhisperPanel&()> whisper;
        std::function<GamePicker&()> games;
        std::function<AskSheet&()> sheet;
        std::function<LanTransfer&()> lan;
        // Asks for one file to send, with the accept button's title and a message; none: cancelled.
        std::function<std::optional<QString>(const QString& prompt, const QString& message)> chooseFile;

        static Services desktop();
    };

    explicit PersonCard(DeskNet& net = DeskNet::shared(), Services services = Services::desktop(),
                        QObject* parent = nullptr);
    ~PersonCard() override;

    DeskWindow* window() const { return window_.get(); }
    PersonCardView* body() const { return body_; }

    // Fills the card for the person, places it over `above` (the bar's window; none: low on the main
    // screen) centred under `near` (the pointer, in bottom-up screen coordinates) and clear of a
    // visible whisper window, shows it without taking the keyboard and gives it 30 s again.
    void show(const DeskNet::Person& person, QWidget* above, const QPointF& near);
    // Cancels the pending close and hides the card.
    void close();
    bool closePending() const { return timer_.isActive(); }

    // The file action: asks for a file, shares it over the local network and whispers its full link.
    void sendFile(const DeskNet::Person& person);
    // The second sheets of the block-or-report choice.
    void askBlock(const DeskNet::Person& person, QWidget* bar);
    void askReport(const DeskNet::Person& person, QWidget* bar);

    // The capsule's text: the name, " · ", the status.
    static QString capsuleText(const DeskNet::Person& person);

private:
    // Answers the taps on the card's actions, for the person it shows.
    void connectActions();
    void askChoice(const DeskNet::Person& person, QWidget* bar);

    DeskNet& net_;
    Services services_;
    std::unique_ptr<DeskWindow> window_;
    PersonCardView* body_;
    QPointer<QWidget> bar_; // what the card was last shown over
    platform::QueueTimer timer_;
};

// The login card: a small paper card just above the bar's left end with an account field, a password
// field, a button that logs in, one that registers a new account, and a red line for the session's last
// error. It talks only to the session and hides itself once someone is logged in (emptying the
// password field). Return, Tab or a click elsewhere in the password field logs in as the button does;
// the account field's Return does nothing. Its buttons never take the keyboard. Main thread only.
class LoginCard : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 300;
    static constexpr qreal kHeight = 262;

    explicit LoginCard(DeskNet& net = DeskNet::shared(), QObject* parent = nullptr);
    ~LoginCard() override;

    DeskWindow* window() const { return window_.get(); }

    // Places the card above `above` (the bar's window; none: near the bottom-left corner of the main
    // screen), shows it and puts the typing into the account field.
    void show(QWidget* above);
    // Gives the card's window the keyboard.
    void activate();
    void close();

    // Asks the session to log in or register with the fields' texts as typed.
    void doLogin();
    void doReg();

    PaperView* body;
    QLabel* head;
    QLabel* sub;
    VertField* acc;
    VertField* pass;
    PlateButton* login;
    PlateButton* reg;
    ElidedLabel* err;

private:
    void changed();

    DeskNet& net_;
    std::unique_ptr<DeskWindow> window_;
};
