#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;

namespace platform {

// Keeps one running copy of the program per user. The first start listens on a local socket that only
// this user can open; a later start hands its URL to the running copy, or tells it that it was started
// again, and ends.
// Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket: $XDG_RUNTIME_DIR/orlozell.sock (a folder only this user can read), else a socket in
    // the temporary folder named after the user id, restricted to the user.
    static QString defaultPath();
    // Longest URL accepted from another start; anything longer is dropped.
    static constexpr qint64 kMaxUrlBytes = 16 * 1024;

    explicit SingleInstance(const QString& socketPath = defaultPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the running copy. When another copy of this user answers, hands it `url` (an empty
    // line when there is none) and returns false: the caller should end. Returns true when this process is
    // now the running copy (a socket left behind by a crashed copy is replaced; one that another user listens
    // on is never handed anything).
    bool claim(const std::optional<QString>& url);

Q_SIGNALS:
    // Another start handed over a URL.
    void urlReceived(const QString& url);
    // The program was started again without a URL.
    void startedAgain();

private:
    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace platform
