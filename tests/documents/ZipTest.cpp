/*
 * Checks the bytes of archives from Zip::Builder, first field by field at offsets worked out by
 * hand, then by letting Python's zipfile module read one back. The byte tests read numbers through
 * u32 and u16, so the expected values do not depend on the host's byte order. A builder is filled
 * with add, and build then returns an optional that is empty when there are too many entries. The
 * last test needs a python3 that can be started and fails without it.
 */
#include "documents/Zip.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads little-endian. Each byte goes through quint8 first, because a signed char such as 0x89
// would extend to 0xFFFFFF89 and set all the higher bits. The caller keeps at + 3 inside the
// array.
quint32 u32(const QByteArray& b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}
quint16 u16(const QByteArray& b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

} // namespace

TEST(Zip, Crc32MatchesTheStandardCheckValues)
{
    EXPECT_EQ(Zip::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Zip::crc32(""), 0u);
    EXPECT_EQ(Zip::crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Zip, AnArchiveWithoutEntriesIsTheEndRecordAlone)
{
    const QByteArray zip = *Zip::Builder().build();
    ASSERT_EQ(zip.size(), 22);
    EXPECT_EQ(zip.left(4), QByteArray("PK\x05\x06"));
    EXPECT_EQ(zip.mid(4), QByteArray(18, '\0'));
}

TEST(Zip, OneEntryHasLocalHeaderDirectoryAndEndRecordAtTheirOffsets)
{
    Zip::Builder b;
    b.add(QStringLiteral("a.xml"), QStringLiteral("hi"));
    const QByteArray zip = *b.build();
    // Local part 30 + 5 name bytes + 2 data bytes = 37, directory record 46 + 5 = 51, end record
    // 22.
    ASSERT_EQ(zip.size(), 37 + 51 + 22);

    EXPECT_EQ(u32(zip, 0), 0x04034B50u);
    EXPECT_EQ(u16(zip, 4), 20);
    EXPECT_EQ(u16(zip, 6), 0x0800);
    // Method 0 stores the data as it is, so the packed and unpacked sizes below are both 2.
    EXPECT_EQ(u16(zip, 8), 0);
    EXPECT_EQ(u16(zip, 10), 0);      // 00:00
    // Day 1 plus month 1 shifted left by 5 gives 0x21; the year counts from 1980 and adds 0.
    EXPECT_EQ(u16(zip, 12), 0x0021); // 1980-01-01
    EXPECT_EQ(u32(zip, 14), Zip::crc32("hi"));
    EXPECT_EQ(u32(zip, 18), 2u);
    EXPECT_EQ(u32(zip, 22), 2u);
    EXPECT_EQ(u16(zip, 26), 5);
    EXPECT_EQ(u16(zip, 28), 0);
    EXPECT_EQ(zip.mid(30, 7), QByteArray("a.xmlhi"));

    EXPECT_EQ(u32(zip, 37), 0x02014B50u);
    EXPECT_EQ(u16(zip, 37 + 4), 20);
    EXPECT_EQ(u16(zip, 37 + 8), 0x0800);
    EXPECT_EQ(u16(zip, 37 + 14), 0x0021);
    EXPECT_EQ(u32(zip, 37 + 16), Zip::crc32("hi"));
    EXPECT_EQ(u16(zip, 37 + 28), 5);
    EXPECT_EQ(u32(zip, 37 + 42), 0u);
    EXPECT_EQ(zip.mid(37 + 46, 5), QByteArray("a.xml"));

    const qsizetype end = 37 + 51;
    EXPECT_EQ(u32(zip, end), 0x06054B50u);
    EXPECT_EQ(u16(zip, end + 8), 1);
    EXPECT_EQ(u16(zip, end + 10), 1);
    EXPECT_EQ(u32(zip, end + 12), 51u);
    EXPECT_EQ(u32(zip, end + 16), 37u);
}

TEST(Zip, NamesAreUtf8BytesAndEmptyEntriesHaveZeroCrcAndSizes)
{
    Zip::Builder b;
    b.add(QStringLiteral("空"), QByteArray());
    b.add(QStringLiteral("x"), QByteArray("1"));
    const QByteArray zip = *b.build();
    EXPECT_EQ(u16(zip, 26), 3); // three UTF-8 bytes for one character
    EXPECT_EQ(zip.mid(30, 3), QStringLiteral("空").toUtf8());
    EXPECT_EQ(u32(zip, 14), 0u);
    EXPECT_EQ(u32(zip, 18), 0u);
    // The second entry's local header follows the first at 30 + 3 bytes.
    EXPECT_EQ(u32(zip, 33), 0x04034B50u);
    // The directory begins at 33 + 30 + 1 + 1 = 65; the first record takes 46 + 3 bytes, so the
    // second starts at 114.
    const qsizetype dir2 = 33 + 30 + 1 + 1 + 46 + 3;
    EXPECT_EQ(u32(zip, dir2 + 42), 33u);
}

TEST(Zip, RefusesMoreEntriesThanTheClassicFormatCounts)
{
    Zip::Builder b;
    for (int i = 0; i < Zip::Builder::kMaxEntries; ++i)
        b.add(QString::number(i), QByteArray());
    // The same builder is built again below, so building must leave its entries in place.
    EXPECT_TRUE(b.build().has_value());
    b.add(QStringLiteral("one more"), QByteArray());
    EXPECT_FALSE(b.build().has_value());
}

TEST(Zip, PythonsZipfileReadsTheArchiveBack)
{
    Zip::Builder b;
    b.add(QStringLiteral("word/document.xml"), QStringLiteral("<w:document/>"));
    // The length is given because the zero byte inside would otherwise end the data after four
    // bytes.
    b.add(QStringLiteral("媒体/图 1.png"), QByteArray("\x89PNG\0\1\2", 7));
    b.add(QStringLiteral("empty"), QByteArray());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.zip"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(*b.build());
    f.close();

    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral(
                  "import zipfile,sys\n"
                  "z=zipfile.ZipFile(sys.argv[1])\n"
                  "assert z.testzip() is None\n"
                  "for i in z.infolist(): print(i.filename, i.file_size, i.date_time, i.compress_type)\n"
                  "print(z.read('媒体/图 1.png').hex())\n"),
              path});
    // False on a timeout and also when python3 could not be started.
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("word/document.xml 13 (1980, 1, 1, 0, 0, 0) 0\n"
                             "媒体/图 1.png 7 (1980, 1, 1, 0, 0, 0) 0\n"
                             "empty 0 (1980, 1, 1, 0, 0, 0) 0\n"
                             "89504e47000102\n"));
}
