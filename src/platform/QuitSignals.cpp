#include "platform/QuitSignals.h"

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

extern "C" void onQuitSignal(int signal)
{
    // Only what is safe in a signal handler: resetting the actions and one write, errno kept for the
    // code it interrupted. Every quit signal gets its default action back, not only this one, so a
    // second signal of any kind ends a run that takes long to end.
    const int saved = errno;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &fallback, nullptr);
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

QuitSignals::QuitSignals(std::function<void(const QString&)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeFd.store(pipe_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    // Interrupted system calls go on as if nothing happened; the handler is used once (it gives every
    // quit signal its default action back).
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (pipe_[0] < 0)
        return;
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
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
    // Only the first signal counts; the handler is gone after it.
    notifier_->setEnabled(false);
    if (onSignal_)
        onSignal_(nameOf(byte));
    QCoreApplication::exit(0);
}

} // namespace platform
