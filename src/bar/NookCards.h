#pragma once

#include "app/DeskNet.h"

#include <QObject>
#include <QRectF>
#include <optional>

class DeskWindow;
class ElidedLabel;
class PaperView;
class PlateButton;
class QLabel;
class QWidget;
class VertField;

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

    DeskWindow* window() const { return window_; }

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
    DeskWindow* window_;
};
