// Names proposed from outside for files we save (web downloads, the page's data links, LAN files): the
// cleaned name must stay one name inside the folder, and a second file of the same name must not
// replace the first.
#include "FuzzSupport.h"
#include "web/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    static const QString folder = [] {
        const QString path = fuzzsupport::scratch() + QStringLiteral("/saved");
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }();
    const QString proposed = QString::fromUtf8(fuzzsupport::bytes(data, size));

    const QString name = safeFileName(proposed);
    require(!name.isEmpty() && name != u"." && name != u"..", "a cleaned name names a file");
    require(!name.contains(u'/') && !name.contains(QChar(0)), "a cleaned name is one name");

    const PlacedFile first = writeToFreeName("1", folder, proposed);
    const PlacedFile second = writeToFreeName("2", folder, proposed);
    for (const PlacedFile* placed : {&first, &second}) {
        if (placed->path.isEmpty())
            continue; // a name the file system refuses (too long) fails as a value
        require(QFileInfo(placed->path).absolutePath() == folder, "the file lands in the folder");
    }
    if (!first.path.isEmpty() && !second.path.isEmpty()) {
        require(first.path != second.path, "a second file takes a new name");
        QFile kept(first.path);
        require(kept.open(QIODevice::ReadOnly) && kept.readAll() == "1", "the first file stays");
    }
    QFile::remove(first.path);
    QFile::remove(second.path);
    return 0;
}
