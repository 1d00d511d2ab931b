#pragma once

#include "session/Auth.h"

#include <QPointer>

class QWebEnginePage;

// The token bridge's probe page in the web engine: a windowless QWebEnginePage on the program's web
// profile, in the web helper (the program's own probe pages are its messages to it). The HTTP cache is
// bypassed; scripts run in an isolated world, so the page's own scripts cannot stand in for
// localStorage. A crashed renderer ends the load as a failure. Dropping the object deletes the page,
// which ends its renderer.
class WebProbePage final : public ProbePage {
public:
    explicit WebProbePage(Events events);
    ~WebProbePage() override;

    void load(const QUrl& url) override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    void stop() override;

    static ProbePageFactory factory();

private:
    void report(bool loaded, const QUrl& finalUrl);

    Events events_;
    QPointer<QWebEnginePage> page_;
    bool reported_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
