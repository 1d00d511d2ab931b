// A helper process for the token bridge tests: runs one operation of the bridge on the program's web
// profile, with its probe pages in the web helper, as a fresh start of the program would, and prints
// what happened.
//
//   auth_probe_tool <server address> read
//   auth_probe_tool <server address> save <token>
//   auth_probe_tool <server address> clear
//
// Output: one "log: …" line per bridge log line, then for read "answer: " and the token as a JSON
// value (null for none). Exit code 0, or 3 when the operation did not end within 40 s.
#include "session/Auth.h"
#include "session/Config.h"
#include "web/WebHelper.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

namespace {

void print(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[2] == "save" && args.size() < 4)) {
        std::fprintf(stderr, "usage: auth_probe_tool <server> read|save <token>|clear\n");
        return 2;
    }
    Config::setServerString(args[1]);
    WebHelper web(WebHelper::processLauncher(QStringLiteral(ORLOZELL_WEB)));
    auto auth = std::make_unique<Auth>(web.probePages(), [](const QString& line) { print("log: " + line); });

    int rc = 0;
    QTimer::singleShot(40000, &app, [&] {
        rc = 3;
        app.quit();
    });
    const QString& op = args[2];
    if (op == "read") {
        auth->token([&](std::optional<QString> token) {
            const QJsonValue value = token ? QJsonValue(*token) : QJsonValue();
            const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            print("answer: " + QString::fromUtf8(json.mid(1, json.size() - 2)));
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    } else {
        if (op == "save")
            auth->save(args[3]);
        else
            auth->clear();
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&] {
            if (!auth->busy())
                app.quit();
        });
        poll->start(20);
    }
    app.exec();
    auth.reset();
    return rc;
}
