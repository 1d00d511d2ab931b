/*
 * Loads one address in a windowless engine page and reports the outcome through events_.finished.
 * A finished load and a dead renderer both lead to report(), which passes on only the first.
 * Scripts run in the application world, and their answers are dropped once this object is gone.
 */
#include "web/WebProbePage.h"

#include "platform/WebProfile.h"

#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>

WebProbePage::WebProbePage(Events events) : events_(std::move(events))
{
    page_ = new QWebEnginePage(&platform::webProfile());
    QObject::connect(page_, &QWebEnginePage::loadFinished, page_,
                     [this](bool ok) { report(ok, page_->url()); });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                     [this](QWebEnginePage::RenderProcessTerminationStatus, int) { report(false, {}); });
}

WebProbePage::~WebProbePage()
{
    if (page_) {
        // The signal handlers capture this, and the page lives on until the event loop deletes it,
        // so they are cut off first.
        page_->disconnect();
        // The object may be dropped from inside one of the page's own signals.
        page_->deleteLater();
    }
}

void WebProbePage::report(bool loaded, const QUrl& finalUrl)
{
    if (reported_)
        return;
    // Set before the callback, which may drop this object. It is never reset, so a second load()
    // on the same object reports nothing.
    reported_ = true;
    if (events_.finished)
        events_.finished(loaded, finalUrl); // may drop this object
}

void WebProbePage::load(const QUrl& url)
{
    QWebEngineHttpRequest request(url);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    page_->load(request);
}

void WebProbePage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    // Expires together with alive_, so a result that arrives after destruction never reaches done.
    const std::weak_ptr<char> alive = alive_;
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [alive, done](const QVariant& result) {
        if (!alive.expired())
            done(result);
    });
}

void WebProbePage::stop()
{
    if (page_)
        page_->triggerAction(QWebEnginePage::Stop);
}

ProbePageFactory WebProbePage::factory()
{
    return [](ProbePage::Events events) -> std::unique_ptr<ProbePage> {
        return std::make_unique<WebProbePage>(std::move(events));
    };
}
