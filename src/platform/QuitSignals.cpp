#include "platform/QuitSignals.h"

#include "platform/PartialFiles.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler.
std::atomic<int> wakeFd{-1};
// Set by the first quit signal.
std::atomic<bool> quitting{false};

extern "C" void onQuitSignal(int signal)
{
    // Only what is safe in a signal handler, errno kept for the code it interrupted.
    const int saved = errno;
    if (quitting.exchange(true)) {
        // A second quit signal, of any kind, in the same instant or later: the run ends now, as if
        // nothing were caught. What the clean quit would have removed goes first, so no partial file
        // outlives the run whatever signals come in whatever order.
        platform::removeRememberedPartialFiles();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int s : kSignals)
            ::sigaction(s, &fallback, nullptr);
        // Blocked while this handler runs; its default action ends the run once the handler returns.
        ::raise(signal);
        errno = saved;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = wakeFd.load(std::memory_order_relaxed);
    if (fd >= 0)
        (void)!::write(fd, &byte, 1);
    errno = saved;
}

QString nameOf(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("信号 %1").arg(signal);
    }
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    quitting.store(false);
    wakeFd.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    // Interrupted system calls go on as if nothing happened. The handler stays for the second signal,
    // which it answers by ending the run (after removing the partial files).
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (pipe_[0] < 0)
        return;
    // The run is ending, but what owns a partial file may still be on its way out (a receive lives until
    // the process's static objects go). A quit signal in that while ends the run at once, as the default
    // action would, and removes those files first, so the handler stays.
    quitting.store(true);
    wakeFd.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    if (::read(pipe_[0], &byte, 1) != 1)
        return;
    // Only the first signal counts; the handler ends the run at any later one.
    notifier_->setEnabled(false);
    Q_EMIT caught(nameOf(byte));
    QCoreApplication::exit(0);
}

} // namespace platform
