/*
 * Prepares the process for fuzz targets that need Qt and hands them their input as a file. start()
 * sets up a home folder, a scratch folder and an offscreen application below one temporary root;
 * inputFile() writes into that scratch folder, so start() has to run first. A failed require()
 * aborts, which a fuzz run counts as a crash.
 */
#include "FuzzSupport.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

namespace {

// Drops every message but fatal ones, which end the process with their text on stderr.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

QTemporaryDir* root()
{
    // Made once and removed when the process ends normally.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orlo-fuzz-XXXXXX"));
    return &dir;
}

} // namespace

void start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    testsupport::isolateHome(root()->path());
    QDir().mkpath(scratch());
    // Qt reads this while the application object is constructed, so it has to be set before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's application object does not take being torn down among the statics.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    Q_UNUSED(app);
}

QString scratch()
{
    return root()->path() + QStringLiteral("/input");
}

// A later input with the same name replaces the earlier file.
QString inputFile(const uint8_t* data, size_t size, const QString& name)
{
    QString path = scratch() + u'/' + name;
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the input file is written");
    require(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
            "the input file is written");
    return path;
}

void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

} // namespace fuzzsupport
