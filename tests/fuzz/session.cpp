// The session with the town server, fed whole frames as the server sends them: one frame per line of
// the input. A line that is exactly "!" drops the connection instead, so reconnecting and the packets
// waiting for it are reached too. The session runs on a fake socket and a virtual-time main queue.
#include "FuzzSupport.h"
#include "session/Config.h"
#include "session/DeskNet.h"
#include "session/TokenStore.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWsConn.h"
#include "session/SessionEnv.h"

using fuzzsupport::require;

namespace {

struct QuietTokens final : TokenStore {
    void token(Answer answer) override { answer(std::nullopt); }
    void save(const QString&) override {}
    void clear() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    // One preference store for the whole run: frames from the server change no preference, and a
    // store per input would spend the run writing files.
    static testsupport::ScopedPrefs prefs;
    static const bool addressed = [] {
        Config::setServerString(QStringLiteral("http://127.0.0.1:8787/"));
        return true;
    }();
    Q_UNUSED(addressed);
    testsupport::FakeMainQueue queue;
    testsupport::FakeSockets sockets;
    QuietTokens tokens;
    DeskNet net(DeskNet::Services{sockets.factory(), {}, &tokens, nullptr, {}});
    // What the views read after every change.
    QObject::connect(&net, &DeskNet::changed, [&net] {
        const QList<DeskNet::Person> shown = net.visibleOnline();
        require(shown.size() <= net.online.size(), "the visible people are some of those online");
        net.blockList();
    });
    QObject::connect(&net, &DeskNet::toasted, [](const QString&) {});

    net.start(QStringLiteral("tok"));
    queue.runReady();
    require(sockets.count() == 1, "starting opens one socket");

    const QByteArray input = fuzzsupport::bytes(data, size);
    for (const QByteArray& line : input.split('\n')) {
        if (line == "!") {
            sockets.last().fail();
            queue.advance(10); // the reconnect delay is at most 8 s
            continue;
        }
        sockets.last().deliver(QString::fromUtf8(line));
        queue.runReady();
    }
    // Toasts, delayed steps and reconnects run their course.
    queue.advance(30);
    for (const auto& [peer, lines] : net.dms.asKeyValueRange())
        require(lines.size() <= DeskNet::kMaxLines, "a whisper conversation keeps at most its bound");
    return 0;
}
