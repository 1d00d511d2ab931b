// A web helper for the tests of the program's side: it speaks the program's messages over its link
// (--link=N, as orlozell-web is started) and misbehaves as the test tells it, without a web engine.
//
// Each start takes the first line of the file named by ORLO_FAKE_HELPER_PLAN (and removes it) as its
// part; without one it is "answers". Once it is ready to play it, it appends its process id to
// ORLO_FAKE_HELPER_PIDS.
//   answers   answers every request: Busy for the window's requests (on after an opening), Loaded and
//             Result for probe pages
//   badge     the same, and sets the badge "5" when the window opens
//   silent    says Hello and nothing more, and ignores SIGTERM (as a helper that hangs); each SIGTERM
//             it gets is noted in ORLO_FAKE_HELPER_SIGNALS
//   download  answers; when the window opens, begins a download of "报告.pdf" in the Downloads folder
//             (ORLO_FAKE_HELPER_DOWNLOADS) as the web window writes one, 3.5 MB so far, tells the
//             program, and is killed (SIGKILL) before it can clean up
//   farewell  says Hello, then why it cannot serve, and ends with 1
//   version   says Hello of another version, then answers
#include "platform/DownloadsFolder.h"
#include "web/HelperProtocol.h"
#include "web/WebDownloads.h"
#include "web/WebLink.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace P = HelperProtocol;

namespace {

QString nextPart()
{
    const QString plan = qEnvironmentVariable("ORLO_FAKE_HELPER_PLAN");
    QFile file(plan);
    if (plan.isEmpty() || !file.open(QIODevice::ReadWrite))
        return QStringLiteral("answers");
    QList<QByteArray> lines = file.readAll().split('\n');
    const QString part = lines.isEmpty() ? QString() : QString::fromUtf8(lines.takeFirst()).trimmed();
    file.resize(0);
    file.write(lines.join('\n'));
    return part.isEmpty() ? QStringLiteral("answers") : part;
}

void notePid()
{
    QFile pids(qEnvironmentVariable("ORLO_FAKE_HELPER_PIDS"));
    if (pids.open(QIODevice::Append))
        pids.write(QByteArray::number(qint64(::getpid())) + '\n');
}

class Folder final : public platform::DownloadsFolder {
public:
    QString path() const override { return qEnvironmentVariable("ORLO_FAKE_HELPER_DOWNLOADS"); }
};

// Writes a download's first 3.5 MB as the engine does, beside its reserved place, and is killed.
[[noreturn]] void dieDownloading(WebLink& link, qint64 serial)
{
    static Folder folder;
    platform::DownloadsFolder::install(&folder);
    QString error;
    std::optional<DownloadLanding> landing = DownloadLanding::open(QStringLiteral("报告.pdf"), &error);
    if (landing) {
        QFile part(landing->stagingFolder() + u'/' + landing->stagingName() + DownloadLanding::kPartSuffix);
        if (part.open(QIODevice::WriteOnly))
            part.write(QByteArray(3'500'000, 'x'));
        part.close();
        link.say(P::Busy{true, serial});
        link.say(P::DownloadBegan{1, landing->stagingName(), landing->proposedName()});
        link.flush(2000);
    }
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

int signalNotes = -1;

void noteTerm(int)
{
    if (signalNotes >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(signalNotes, "TERM\n", 5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--link=", 7) == 0) {
            bool ok = false;
            fd = QByteArray(argv[i] + 7).toInt(&ok);
            if (!ok)
                fd = -1;
        }
    }
    if (fd < 0)
        return 2;
    const QString part = nextPart();
    if (part == u"silent") {
        signalNotes = ::open(QFile::encodeName(qEnvironmentVariable("ORLO_FAKE_HELPER_SIGNALS")).constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        std::signal(SIGTERM, noteTerm);
    }
    // Once its part is set up: the test takes the note as a sign that it is.
    notePid();
    WebLink link(fd);
    if (!link.isOpen())
        return 2;
    QObject::connect(&link, &WebLink::closed, [] { QCoreApplication::exit(0); });

    if (part == u"silent") {
        link.say(P::Hello{P::kVersion, {}, {}});
        link.flush(2000);
        // Hangs: reads nothing, answers nothing, and does not notice its link closing.
        for (;;)
            ::pause();
    }
    if (part == u"farewell") {
        link.say(P::Hello{P::kVersion, {}, {}});
        link.say(P::Farewell{QStringLiteral("网页助手等不到网页资料夹空出来，这次不开")});
        link.flush(2000);
        return 1;
    }
    link.say(P::Hello{part == u"version" ? P::kVersion - 1 : P::kVersion, {}, {}});
    bool shown = false;
    QObject::connect(&link, &WebLink::received, [&](const QJsonObject& json) {
        const std::optional<P::Message> message = P::decode(json);
        if (!message)
            return;
        if (const auto* open = std::get_if<P::Open>(&*message)) {
            shown = true;
            if (part == u"download")
                dieDownloading(link, open->serial);
            if (part == u"badge")
                link.say(P::Badge{QStringLiteral("5")});
            link.say(P::Busy{shown, open->serial});
        } else if (const auto* other = std::get_if<P::Prepare>(&*message)) {
            link.say(P::Busy{shown, other->serial});
        } else if (const auto* reload = std::get_if<P::Reload>(&*message)) {
            link.say(P::Busy{shown, reload->serial});
        } else if (const auto* home = std::get_if<P::Home>(&*message)) {
            link.say(P::Busy{shown, home->serial});
        } else if (const auto* probe = std::get_if<P::Probe>(&*message)) {
            link.say(P::Loaded{probe->id, true, probe->url});
        } else if (const auto* script = std::get_if<P::Script>(&*message)) {
            link.say(P::Result{script->id, script->call, QStringLiteral("tk")});
        }
    });
    return QCoreApplication::exec();
}
