#pragma once

#include "session/TokenStore.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// A hidden page of the town server, loaded in the program's web profile so that scripts run in the
// server's origin and reach its local storage. Made for one attempt and dropped after it; dropping it
// ends its renderer.
class ProbePage {
public:
    struct Events {
        // The load ended: `loaded` false for a failed load or a crashed renderer; `finalUrl` is where
        // the page ended up after redirects. Reported at most once per page.
        std::function<void(bool loaded, const QUrl& finalUrl)> finished;
    };

    virtual ~ProbePage() = default;
    virtual void load(const QUrl& url) = 0;
    // Runs a script in the loaded page; `done` receives its result (an invalid QVariant for an error)
    // on the main thread, and is not called once the page is gone.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    virtual void stop() = 0;
};
using ProbePageFactory = std::function<std::unique_ptr<ProbePage>(ProbePage::Events)>;

// The token bridge: reads, writes and removes the town web site's login token (local-storage key
// "vusk_token" of the server's origin) through a hidden probe page ("desk.html?probe=1" of the
// server), so the desktop program and the web site share one login.
//
// Work is done in attempts: one page load followed by one script (a pending write first, else a
// pending removal, else a read; after a write or a removal a read follows on the same page when
// someone is waiting for the token; a write or a removal asked for while the read runs follows it on
// the same page, and what was read then answers nobody). An attempt that does not end within 12 s, a failed
// load, a crashed renderer or a page that ended up in another origin answers "no token" and runs nothing. The
// last known state is trusted for 5 s. A removal that has not finished is remembered in the preferences
// ("tokenClearPending") and runs before the next read, also after a restart; of a write and a removal asked
// for while one attempt loads, the later one wins. Main thread only; answers come on the main thread.
class Auth final : public TokenStore {
public:
    static constexpr double kCacheSeconds = 5.0;
    static constexpr double kLoadSeconds = 12.0;

    explicit Auth(ProbePageFactory pages, std::function<void(const QString&)> log = {});
    ~Auth() override;

    // The program's bridge. Its probe pages come from the factory given to installPages(); until one
    // is installed, or when the factory makes no page, an attempt fails at once and answers no token.
    static Auth& shared();
    // The probe pages of the program's bridge (the web engine lives outside this layer).
    static void installPages(ProbePageFactory pages);

    void token(Answer answer) override;
    void save(const QString& token) override;
    void clear() override;

    // The token as a JavaScript string literal: the JSON text of the string, so quotes, backslashes
    // and line breaks cannot leave the literal.
    static QString jsLiteral(const QString& text);
    // Whether two URLs share scheme, host and port.
    static bool sameOrigin(const QUrl& a, const QUrl& b);
    // The probe page of the configured server; empty when it does not form a URL.
    static QUrl probeUrl();

    bool busy() const { return bool(page_); }
    // A removal of the entry is owed (asked for and not yet done).
    bool clearing() const { return pending_ == Pending::Remove; }
    // The token waiting to be written, if any.
    std::optional<QString> saving() const;

private:
    enum class Pending { None, Write, Remove };
    struct Cached {
        std::optional<QString> token;
        double at = 0;
    };

    void log(const QString& line) const;
    void attempt();
    void pageFinished(quint64 id, bool loaded, const QUrl& finalUrl);
    void runPending();
    void failed();
    void finish(const std::optional<QString>& token);
    void dropPage();
    void setOwed(bool owed);
    // Runs fn only while this bridge exists and the attempt `id` is the current one.
    std::function<void(const QVariant&)> inAttempt(quint64 id, std::function<void(const QVariant&)> fn);

    ProbePageFactory pages_;
    std::function<void(const QString&)> log_;
    std::unique_ptr<ProbePage> page_;
    quint64 attemptId_ = 0;
    QUrl attemptUrl_;
    bool scripting_ = false;
    QList<Answer> waiting_;
    std::optional<Cached> cached_;
    // What the entry should become; a later save or clear replaces an earlier one.
    Pending pending_ = Pending::None;
    QString pendingToken_;
    quint64 pendingSeq_ = 0;
    // A logout's removal has not been done yet; kept in the preferences across restarts.
    bool owed_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
