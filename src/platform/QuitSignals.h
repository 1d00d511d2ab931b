#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace platform {

// Ends the program through its normal quit path when the system or the user asks it to stop:
// SIGTERM (logout, shutdown, kill), SIGINT (Ctrl-C) and SIGHUP (its terminal went away). The signal
// handler only writes a byte to a pipe; the event loop reads it and emits `caught` with the signal's
// name, then calls QCoreApplication::exit(0). So the run ends as from the quit command: the event loop
// returns, aboutToQuit is emitted and everything is destroyed in order, and whatever owns a partial
// file removes it. No window is asked whether it may close. A second such signal of any kind, in the
// same instant or while the program is still ending, ends it at once, as if nothing were caught, after
// removing the partial files that their owners had not removed yet (removeRememberedPartialFiles()).
// Made once, on the main thread, before the event loop runs. Destroying it ends the watch but not the
// handler: from then on a quit signal ends the run at once, as its default action would, after removing
// the remembered partial files, whose owners may outlive it (objects that live until the process ends).
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

Q_SIGNALS:
    // The first quit signal came in ("SIGTERM", "SIGINT", "SIGHUP"); the run ends right after.
    void caught(const QString& signalName);

private:
    void readPipe();

    int pipe_[2] = {-1, -1};
    // Goes before the pipe it watches is closed.
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
