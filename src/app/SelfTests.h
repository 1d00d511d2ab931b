#pragma once

#include "session/DeskNet.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class DeskApp;
class QWidget;

// The self-tests that environment variables switch on at start-up. Each drives the running program
// the way a user would (expanding the bar, opening a panel, logging in and out, typing into the bar,
// whispering) after fixed delays on the main queue, so a tester can watch the screen and the log; lines
// about them begin "自测". Without the variables nothing here runs. Presence counts unless a value is
// needed; each variable is read when its test looks for it:
//
//   ORLO_OFFICE (+ ORLO_OFFICE_GO "tool:path")  bar, office panel, one tool on one file
//   ORLO_OPEN                                   bar
//   ORLO_SAY "text"                             bar, the typing test of the chat input
//   ORLO_DOOR "hover"|"click"                   bar, the door test
//   ORLO_AUTOLOGIN "account:password"           log in, log out, log in again, say how it went
//   ORLO_PANEL (+ ORLO_SEARCH "text")           bar, settings window, a friend search
//   ORLO_DM "id" (+ ORLO_DM_SAY "text")         once that person is online: bar, whisper window, whisper
//
// The password never reaches the log. Main thread only.
namespace SelfTests {

// The windows the tests open beyond the shell and the session.
struct Hooks {
    std::function<void(QWidget* above)> showOffice;
    std::function<void(const QString& tool, const QStringList& files)> runOffice;
    std::function<void(QWidget* above)> showSettings;
    std::function<void(const DeskNet::Person& person, QWidget* above)> showWhisper;

    // The program's own panels.
    static Hooks desktop();
};

// "account:password" split at the first colon (either side may be empty); none without a colon.
std::optional<std::pair<QString, QString>> splitAccount(const QString& value);
// "tool:path" split at the first colon (later colons belong to the path); none unless both parts are
// non-empty.
std::optional<std::pair<QString, QString>> splitToolAndPath(const QString& value);

// Arms every test the environment names, in the order above.
void arm(DeskApp& app, DeskNet& net, const Hooks& hooks);

} // namespace SelfTests
