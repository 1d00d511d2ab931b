// Encrypt and decrypt: a copy of each PDF with or without an opening password.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/QpdfDocument.h"
#include "platform/TextRules.h"

using platform::QpdfDocument;

namespace OfficeOps {

Result pdfPassword(const QStringList& files, const Options& options, bool encrypt, const Report& report)
{
    Result result;
    const QString password = platform::trimmedWhitespace(options.password);
    if (password.isEmpty()) {
        for (const QString& file : files)
            result.failed.append({fileName(file), QStringLiteral("密码不能为空")});
        return result;
    }
    // A password typed in another form of the same characters (full-width letters, say) may be how the
    // file was locked elsewhere; its compatibility form is tried too.
    QStringList tries{password};
    const QString compatible = password.normalized(QString::NormalizationForm_KC);
    if (compatible != password)
        tries.append(compatible);

    const QString verb = encrypt ? QStringLiteral("加密") : QStringLiteral("解密");
    forEachInput(files, verb, report, [&](const QString& file) {
        QpdfDocument::Opened opened = QpdfDocument::open(file, tries);
        if (opened.status == QpdfDocument::OpenStatus::Unreadable) {
            result.failed.append({fileName(file), QStringLiteral("打不开")});
            return;
        }
        if (opened.status == QpdfDocument::OpenStatus::Locked) {
            result.failed.append(
                {fileName(file), encrypt ? QStringLiteral("这份 PDF 本来就有密码，要先解密才能再加")
                                         : QStringLiteral("密码不对")});
            return;
        }
        if (!encrypt && !opened.document->wasLocked()) {
            result.failed.append({fileName(file), QStringLiteral("这份 PDF 本来就没加密，不用解")});
            return;
        }
        QpdfDocument::WriteOptions write;
        if (encrypt) {
            write.encryption = QpdfDocument::Encryption::Aes256;
            write.password = password;
        }
        StagedFile out(unique(sibling(file, stem(file) + u'_' + verb + QStringLiteral(".pdf"))));
        QString written;
        if (out.open() && opened.document->write(out.device(), write))
            written = out.commit();
        result.addOutput(written, fileName(file), verb + QStringLiteral("失败"));
    });
    return result;
}

} // namespace OfficeOps
