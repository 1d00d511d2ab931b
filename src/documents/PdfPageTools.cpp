// Merge, split and page export: tools that move whole pages.
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "platform/QpdfDocument.h"

#include <QDir>

using platform::PopplerPdf;
using platform::QpdfDocument;

namespace OfficeOps {

namespace {

std::shared_ptr<QpdfDocument> openShared(const QString& path)
{
    QpdfDocument::Opened opened = QpdfDocument::open(path);
    return std::shared_ptr<QpdfDocument>(std::move(opened.document));
}

// Writes a new document to a free name made from `wanted`; the final path, or empty on failure.
QString writeNew(const QpdfDocument& document, const QString& wanted)
{
    StagedFile out(unique(wanted));
    if (!out.open() || !document.write(out.device(), {}))
        return {};
    return out.commit();
}

// Notes the pages of `file` (1-based, in the order they were asked for) that could not be copied, one
// line for each run of pages that follow one another.
void noteUncopied(Result& result, const QString& file, const QList<int>& pages)
{
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        const QString which = i == j ? QString::number(pages[i])
                                     : QString::number(pages[i]) + u'-' + QString::number(pages[j]);
        result.failed.append({fileName(file), QStringLiteral("第 %1 页复制不了，已跳过").arg(which)});
        i = j + 1;
    }
}

// Writes the new document made from the inputs, and notes the outcome: the output, or why there is none.
// `name` and `why` tell of a failed writing; an input that could not be read for it is named instead.
void writeOut(Result& result, const QpdfDocument& document, const QString& wanted, const QString& name,
              const QString& why, const QString& unreadable)
{
    const QString written = writeNew(document, wanted);
    const QString input = written.isEmpty() ? document.unreadableFile() : QString();
    if (!input.isEmpty())
        result.failed.append({fileName(input), unreadable});
    else
        result.addOutput(written, name, why);
}

} // namespace

Result pdfMerge(const QStringList& files, const Report& report)
{
    Result result;
    if (files.isEmpty())
        return result;
    std::unique_ptr<QpdfDocument> merged = QpdfDocument::createEmpty();
    int inserted = 0;
    forEachInput(files, QStringLiteral("合并"), report, [&](const QString& file) {
        std::shared_ptr<QpdfDocument> source = openShared(file);
        if (!source) {
            result.failed.append({fileName(file), QStringLiteral("打不开，已跳过")});
            return;
        }
        QList<int> uncopied;
        for (int p = 0; p < source->pageCount(); ++p) {
            if (merged && merged->appendPage(source, p))
                ++inserted;
            else
                uncopied.append(p + 1);
        }
        noteUncopied(result, file, uncopied);
    });
    if (inserted == 0)
        return result;
    writeOut(result, *merged, sibling(files.first(), QStringLiteral("合并结果.pdf")), QStringLiteral("合并"),
             QStringLiteral("写文件失败"),
             QStringLiteral("合并时读不出来了（文件被移走、改动或已损坏），合并结果没有写成"));
    return result;
}

Result pdfSplit(const QStringList& files, const Options& options, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("拆分"), report, [&](const QString& file) {
        std::shared_ptr<QpdfDocument> source = openShared(file);
        if (!source) {
            result.failed.append({fileName(file), QStringLiteral("打不开，可能需要密码")});
            return;
        }
        const int count = source->pageCount();
        QList<int> pages;
        if (!options.range.isEmpty()) {
            pages = parseRange(options.range, count);
        } else if (count < 2) {
            pages = {1};
        } else {
            for (int p = 1; p <= count; ++p)
                pages.append(p);
        }
        if (pages.isEmpty()) {
            result.failed.append({fileName(file), QStringLiteral("页码范围写得不对，比如 1-3,5")});
            return;
        }
        std::unique_ptr<QpdfDocument> part = QpdfDocument::createEmpty();
        int inserted = 0;
        QList<int> uncopied;
        for (int p : std::as_const(pages)) {
            if (part && part->appendPage(source, p - 1))
                ++inserted;
            else if (p <= count) // a document without pages has none to copy
                uncopied.append(p);
        }
        noteUncopied(result, file, uncopied);
        if (inserted == 0) {
            result.failed.append({fileName(file), QStringLiteral("没有可导出的页")});
            return;
        }
        QString label = QStringLiteral("拆分");
        if (!options.range.isEmpty()) {
            label = u'第' + QString::number(pages.first());
            if (pages.size() >= 2)
                label += u'-' + QString::number(pages.last());
            label += u'页';
        }
        writeOut(result, *part, sibling(file, stem(file) + u'_' + label + QStringLiteral(".pdf")), fileName(file),
                 QStringLiteral("写文件失败"), QStringLiteral("拆分时读不出来了（文件被移走、改动或已损坏），拆分结果没有写成"));
    });
    return result;
}

Result pdfToImages(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("正在导出"), report, [&](const QString& file) {
        const std::unique_ptr<PopplerPdf> opened = openPdfOrNote(result, file);
        if (!opened)
            return;
        const PopplerPdf& pdf = *opened;
        const QString folder = unique(sibling(file, stem(file) + QStringLiteral("_图片")));
        // A folder that cannot be made (or was taken meanwhile) makes every page write below fail.
        const bool made = !folder.isEmpty() && QDir().mkdir(folder);
        int written = 0;
        QList<int> tooLarge;
        for (int p = 0; p < pdf.pageCount() && made; ++p) {
            const PagePicture picture = png(pdf, p, 2.0);
            if (picture.tooLarge)
                tooLarge.append(p + 1);
            if (picture.bytes.isEmpty())
                continue;
            const QString name = QString::asprintf("-%03d.png", p + 1);
            if (writeNewFile(folder + u'/' + stem(file) + name, picture.bytes))
                ++written;
        }
        for (int page : std::as_const(tooLarge)) {
            result.failed.append(
                {fileName(file), QStringLiteral("第 %1 页太大（超过 6000 万像素），没有导出").arg(page)});
        }
        if (written >= 1) {
            result.done.append(folder);
        } else {
            // No partial output: the folder was made by us just now and holds nothing.
            if (made)
                QDir().rmdir(folder);
            result.failed.append({fileName(file), QStringLiteral("一页都没导出来")});
        }
    });
    return result;
}

} // namespace OfficeOps
