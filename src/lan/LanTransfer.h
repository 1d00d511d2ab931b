#pragma once

#include "platform/Crypto.h"
#include "platform/NetInterfaces.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QObject;
namespace lan {
class ShareServer;
}

// Sending files to someone on the same local network. The program runs a small HTTP server on every
// IPv4 address; a shared file gets a random id and a random 256-bit key, and whoever has its link
//   http://<LAN address>:<port>/<id>#k=<key as 64 hex digits>
// can download it as a stream of AES-256-GCM frames and open it with the key from the fragment, which
// never travels to the server. The link also names this machine's address, so receiving is limited to
// private addresses.
//
// One object (`shared()`) lives for the whole run; tests make their own with a Setup of fakes. The
// server runs on its own thread; every public operation is called on the main thread unless it says
// otherwise.
class LanTransfer {
public:
    // Plaintext bytes per frame of the encrypted stream.
    static constexpr qint64 chunk = 1048576;

    // One file registered for download during this run.
    struct Share {
        QString id;                 // 32 lowercase hex digits, random
        QString path;               // the shared file
        QString name;               // its last path component
        qint64 size = 0;            // bytes at the moment of sharing (> 0); never more is sent
        platform::SymmetricKey key; // seals every frame served for this share
        double madeAt = 0;          // milliseconds since 1970

        // "http://" + this machine's LAN address (or 127.0.0.1) + ":" + the server's port + "/" + id,
        // read anew on every call from the object that made the share (which outlives it). It carries
        // no key.
        QString link() const;

    private:
        friend class LanTransfer;
        const LanTransfer* owner = nullptr;
    };

    // A pasted link, read.
    struct Parsed {
        QString base;                              // the link before its first "#"
        QString host;                              // the host of `base`, as written
        std::optional<QString> name;               // never set by parse: links carry no name
        std::optional<platform::SymmetricKey> key; // from a "#k=" fragment
    };

    // A failure with its ready-made text for the user.
    struct LanError {
        QString msg;
        QString errorDescription() const { return msg; }
    };

    // The end of a fetch: the saved file's path, or the failure.
    struct FetchResult {
        QString file;
        std::optional<LanError> error;
        bool ok() const { return !error; }
    };
    using Done = std::function<void(const FetchResult&)>;
    // Plaintext bytes opened so far and the body's announced length: −1 when the answer announces
    // none (a chunked body, or one that ends with the connection).
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // What the object touches outside itself.
    struct Setup {
        QHostAddress listenAddress = QHostAddress::AnyIPv4;
        quint16 listenPort = 0; // 0: the system chooses
        platform::InterfaceList interfaces = platform::ipv4Addresses;
        platform::RandomSource random = platform::secureRandom; // ids, keys; nonces on the sealing threads
        int maxConnections = 64;
        double headTimeout = 15; // seconds for a request head to arrive
        // Seconds a fetch waits for a byte, and for the whole head of the answer after its request.
        double receiveTimeout = 30;
    };

    static LanTransfer& shared();
    LanTransfer();
    explicit LanTransfer(Setup setup);
    ~LanTransfer();
    LanTransfer(const LanTransfer&) = delete;
    LanTransfer& operator=(const LanTransfer&) = delete;

    // Starts the share server once per run; later calls (also after a failure) do nothing. Logs
    // "局域网：HTTP 服务在 <port>", or "局域网：服务起不来 <reason>" and goes on without a server.
    void start();
    // The port the server listens on; 0 before start and when it could not listen. Any thread.
    quint16 port() const { return port_.load(); }

    // Registers a regular, non-empty file for download for the rest of the run and logs it (without
    // the key). None when its size cannot be read, it is not a regular file, it is empty, or no
    // random bytes could be had.
    std::optional<Share> share(const QString& path);
    // Every share of this run, oldest first. Any thread.
    QList<Share> shares() const;
    // The first share with exactly this id. Any thread.
    std::optional<Share> findShare(const QString& id) const;

    // Receives a link: checks it, downloads the body, opens it while it streams into a temporary file
    // in the Downloads folder and renames that file to a free name once the stream is complete (the
    // temporary file is removed on any failure); then logs the file, asks the workspace (on the main
    // queue) to show it, and reports. A sender that says it is busy (503) is asked again a few times,
    // as long after as it says (the waits are on the main queue). `done` is called exactly once: at once on
    // this thread when the link is refused, otherwise on the receiving thread; `progress` only on the
    // receiving thread.
    void fetch(const QString& link, Done done, Progress progress);

    // The LAN window once showLanPanel (lan/LanPanel.h) has made it; the window lives with the widgets.
    QPointer<QObject> panel;

    // This machine's LAN address through the object's interface list.
    std::optional<QString> myIP() const;
    // The link of a share id: as Share::link.
    QString linkFor(const QString& id) const;

    // The key's 32 bytes as 64 lowercase hex digits.
    static QString hex(const platform::SymmetricKey& key);
    // The reverse of hex (either case); none unless exactly 64 hex digits.
    static std::optional<platform::SymmetricKey> hexKey(const QString& text);
    // Reads a pasted link: trimmed, "http://" in any case, a host; the key from a "#k=" fragment when
    // it is well formed. None for anything else.
    static std::optional<Parsed> parse(const QString& link);
    // Whether a link's host may be fetched from: "localhost", or a literal IPv4 address (four decimal
    // numbers 0-255 without leading zeros) that is 127.0.0.1 or lies in 10/8, 172.16/12 or 192.168/16.
    // Host names are refused, even when they contain such numbers.
    static bool isPrivate(const std::optional<QString>& host);
    // Picks the LAN address from an interface list: up, not loopback, named en*, eth* or wl*; a
    // private address wins over others; among equals the last in the list wins.
    static std::optional<QString> myIP(const std::vector<platform::InterfaceAddress>& list);
    // The address through the system's interface list.
    static std::optional<QString> systemIP();

    // For tests: closes the connections whose head is overdue now (the server checks every second),
    // and the number of open connections, and of those that hold a place. They wait for the server
    // thread.
    void sweepIdleConnections();
    int connectionCount() const;
    int placesTaken() const;

private:
    // One fetch as the receiving thread runs it, try after try.
    struct Fetch {
        QPointer<QObject> context; // on the receiving thread
        QUrl url;
        std::optional<platform::SymmetricKey> key;
        double timeout;
        Done done;
        Progress progress;
    };
    // Starts a try of the fetch on the receiving thread; a busy sender gets `tries` in all.
    static void receive(Fetch fetch, int tries);
    void stopThreads();
    void runOnServer(const std::function<void()>& fn) const;

    Setup setup_;
    std::atomic<quint16> port_{0};
    bool started_ = false;
    mutable QMutex sharesMutex_;
    QList<Share> shares_;
    QThread* serverThread_ = nullptr;
    lan::ShareServer* server_ = nullptr;
    QThread* receiveThread_ = nullptr;
    QObject* receiveContext_ = nullptr;
};
