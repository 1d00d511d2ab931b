/*
 * Runs pdfPassword both ways, locking and unlocking copies of PDFs, and checks the copies with the
 * fixtures' independent reading of page count, text and encryption details. The boolean argument
 * chooses the direction: true writes a locked copy, false an open one. One password serves the
 * whole batch, and inputs that cannot be handled are reported one by one while the others go on.
 * Inputs are prepared either as plain files or locked beforehand through encryptWithQpdf.
 */
#include "OfficeTest.h"
#include "documents/OfficeOps.h"

using namespace OfficeOps;
using fixtures::OfficeTest;

namespace {

// The list for the progress lines is optional; with a null pointer they are dropped. The pointer
// is used only while the call runs, so a local list of the caller is enough.
Result encryptFiles(const QStringList& files, const QString& password, QStringList* lines = nullptr)
{
    return pdfPassword(files, {{}, password}, true, [lines](const QString& l) {
        if (lines)
            lines->append(l);
    });
}

Result decryptFiles(const QStringList& files, const QString& password)
{
    return pdfPassword(files, {{}, password}, false, [](const QString&) {});
}

} // namespace

TEST_F(OfficeTest, EncryptWritesAnAes256CopyThatOpensOnlyWithTheTrimmedPassword)
{
    const QString contract = file("合同.pdf", fixtures::numberedPdf(2));
    QStringList lines;
    const Result result = encryptFiles({contract}, QStringLiteral(" \tpw1 "), &lines);
    EXPECT_EQ(lines, QStringList{"加密 1/1：合同.pdf"});
    ASSERT_EQ(result.done, QStringList{path("合同_加密.pdf")});
    EXPECT_TRUE(result.failed.isEmpty());
    const QString locked = result.done[0];

    // "R = 6" and "AESv3" are how AES-256 shows up in the report. The two permission lines make
    // sure that the lock restricts nothing once the password is given.
    const QString info = fixtures::encryption(locked, "pw1");
    EXPECT_TRUE(info.contains("R = 6")) << info.toStdString();
    EXPECT_TRUE(info.contains("AESv3")) << info.toStdString();
    EXPECT_TRUE(info.contains("modify anything: allowed")) << info.toStdString();
    EXPECT_TRUE(info.contains("print high resolution: allowed")) << info.toStdString();
    // A page count of -1 means the file did not open.
    EXPECT_EQ(fixtures::pageCount(locked), -1) << "opens without a password";
    EXPECT_EQ(fixtures::pageCount(locked, " pw1 "), -1) << "opens with the untrimmed password";
    EXPECT_EQ(fixtures::pageText(locked, 2, "pw1"), QStringLiteral("Page 2"));
    EXPECT_TRUE(fixtures::qpdfCheck(locked, "pw1"));
    EXPECT_EQ(fixtures::pageCount(contract), 2) << "the input stays as it was";

    EXPECT_EQ(encryptFiles({contract}, "pw1").done, QStringList{path("合同_加密 2.pdf")});
    expectNoLeftovers();
}

// The one password given has to open the input as well as lock the copy. With "new" the input
// stays shut and gets its own message; with "old" it opens, and the copy is locked with "old"
// again.
TEST_F(OfficeTest, EncryptingALockedFileNeedsItsOwnPassword)
{
    const QString locked = path("合同.pdf");
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(1)), locked, "old"));
    const Result wrong = encryptFiles({locked}, "new");
    EXPECT_TRUE(wrong.done.isEmpty());
    EXPECT_EQ(wrong.failed, (QList<Failure>{{"合同.pdf", "这份 PDF 本来就有密码，要先解密才能再加"}}));

    const Result right = encryptFiles({locked}, "old");
    ASSERT_EQ(right.done, QStringList{path("合同_加密.pdf")});
    EXPECT_EQ(fixtures::pageCount(right.done[0]), -1);
    EXPECT_EQ(fixtures::pageText(right.done[0], 1, "old"), QStringLiteral("Page 1"));
}

TEST_F(OfficeTest, DecryptWritesAnOpenCopyWithTheRightPassword)
{
    const QString locked = path("合同.pdf");
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(2)), locked, "secret"));
    const QString plain = file("公开.pdf", fixtures::numberedPdf(1));
    const QString junk = file("坏.pdf", "junk");

    // A file without encryption counts as failed and gets no copy, with a message that differs
    // from the one for junk.
    const Result result = decryptFiles({locked, plain, junk}, "secret");
    ASSERT_EQ(result.done, QStringList{path("合同_解密.pdf")});
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"公开.pdf", "这份 PDF 本来就没加密，不用解"}, {"坏.pdf", "打不开"}}));
    EXPECT_TRUE(fixtures::encryption(result.done[0]).contains("File is not encrypted"));
    EXPECT_EQ(fixtures::pageText(result.done[0], 2), QStringLiteral("Page 2"));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));

    // Passwords are case-sensitive, and a wrong one is told apart from a file that cannot be read
    // at all.
    const Result wrong = decryptFiles({locked}, "Secret");
    EXPECT_TRUE(wrong.done.isEmpty());
    EXPECT_EQ(wrong.failed, (QList<Failure>{{"合同.pdf", "密码不对"}}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, UnlockingTriesTheCompatibilityFormAndOlderEncodings)
{
    // Typed with full-width letters and digits, locked elsewhere with the plain ones.
    const QString a = path("a.pdf");
    // The full-width form does not match as typed. Its compatibility form is plain "ABC123", so
    // unlocking has to try that one too.
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("p1.pdf", fixtures::numberedPdf(1)), a, "ABC123"));
    EXPECT_EQ(decryptFiles({a}, QStringLiteral("ＡＢＣ１２３")).done, QStringList{path("a_解密.pdf")});

    // Files before AES-256 hash the password in PDFDocEncoding, not UTF-8.
    const QString b = path("b.pdf");
    // The é is the single byte E9 in PDFDocEncoding but the two bytes C3 A9 in UTF-8, so trying
    // only UTF-8 would fail here. The "R = 4" check below confirms that the file really uses the
    // older scheme.
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("p2.pdf", fixtures::numberedPdf(1)), b, QStringLiteral("café"),
                                          "owner", {"128", "--use-aes=y"}));
    EXPECT_TRUE(fixtures::encryption(b, QStringLiteral("café")).contains("R = 4"));
    EXPECT_EQ(decryptFiles({b}, QStringLiteral("café")).done, QStringList{path("b_解密.pdf")});
}

// The password is empty once trimmed, so each input fails before any work starts, in both
// directions. The folder listing at the end proves that no copy was written.
TEST_F(OfficeTest, ABlankPasswordFailsEveryInputWithoutProgress)
{
    const QString a = file("a.pdf", fixtures::numberedPdf(1));
    const QString b = file("b.pdf", fixtures::numberedPdf(1));
    for (const bool lock : {true, false}) {
        QStringList lines;
        const Result result = pdfPassword({a, b}, {{}, QStringLiteral(" \t ")}, lock,
                                          [&lines](const QString& l) { lines.append(l); });
        EXPECT_TRUE(lines.isEmpty());
        EXPECT_TRUE(result.done.isEmpty());
        EXPECT_EQ(result.failed, (QList<Failure>{{"a.pdf", "密码不能为空"}, {"b.pdf", "密码不能为空"}}));
    }
    EXPECT_EQ(fixtures::entries(workDir()), (QStringList{"a.pdf", "b.pdf"}));
}
