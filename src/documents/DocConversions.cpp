// The document tools: documents to PDF, PDF to Word, PDF to slides.
#include "documents/DocReader.h"
#include "documents/DocxWriter.h"
#include "documents/OfficeCore.h"
#include "documents/OfficeFiles.h"
#include "documents/OfficeOps.h"
#include "documents/OfficePPTX.h"
#include "documents/PdfWriter.h"
#include "platform/PopplerPdf.h"

using platform::PopplerPdf;

namespace OfficeOps {

namespace {

// A page over the pixel limit is left out; the user is told which.
void tellTooLarge(Result& result, const QString& file, int page, const QString& whatNot)
{
    // The page number is shown as passed, so callers count from 1; whatNot finishes the sentence
    // begun here by saying what the page was left out of.
    result.failed.append(
        {fileName(file), QStringLiteral("第 %1 页太大（超过 6000 万像素），").arg(page) + whatNot});
}

} // namespace

// Each file is handled on its own inside the callback: a return there ends that file only, and its
// outcome is kept in the shared result.
Result docToPDF(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("正在转换"), report, [&](const QString& file) {
        const std::unique_ptr<QTextDocument> text = OfficeCore::read(file);
        // Null means no reader and no text decoding worked. An RTF file without text comes back as
        // an empty document instead, so it passes here and is left to writePDF.
        if (!text) {
            result.failed.append({fileName(file), QStringLiteral("这个文件读不出来（格式不支持或已损坏）")});
            return;
        }
        const QString written = OfficeCore::writePDF(
            *text, unique(withExtension(file, QStringLiteral("pdf"))), QSizeF(595, 842), 52);
        result.addOutput(written, fileName(file), QStringLiteral("生成 PDF 失败"));
    });
    return result;
}

Result pdfToDOCX(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("正在转换"), report, [&](const QString& file) {
        // The PDF is opened here as well as by readPDF: a file that does not open stops at once,
        // and the page count later picks the right message.
        const std::unique_ptr<PopplerPdf> pdf = openPdfOrNote(result, file);
        if (!pdf)
            return;
        const std::unique_ptr<QTextDocument> text = OfficeCore::readPDF(file);
        if (!text || text->isEmpty()) {
            // No text has two causes the user should be able to tell apart: a PDF with no pages,
            // and one whose pages carry no text, such as a scan.
            result.failed.append(
                {fileName(file), pdf->pageCount() == 0
                                     ? QStringLiteral("PDF 是空的")
                                     : QStringLiteral("这份 PDF 里没有文字（可能是扫描件，试试 OCR）")});
            return;
        }
        const QString written =
            OfficeCore::writeDOCX(*text, unique(withExtension(file, QStringLiteral("docx"))));
        result.addOutput(written, fileName(file), QStringLiteral("生成 Word 失败"));
    });
    return result;
}

Result pdfToPPTX(const QStringList& files, const Report& report)
{
    Result result;
    forEachInput(files, QStringLiteral("正在转换"), report, [&](const QString& file) {
        const std::unique_ptr<PopplerPdf> opened = openPdfOrNote(result, file);
        if (!opened)
            return;
        const PopplerPdf& pdf = *opened;
        QList<OfficePPTX::Page> pages;
        for (int p = 0; p < pdf.pageCount(); ++p) {
            PagePicture picture = png(pdf, p, 2.0);
            // The flag only adds a note; whether the page becomes a slide depends on its bytes.
            // The other pages still go in, so one file can have both a note and a finished deck.
            // The index p starts at 0, so p = 2 is reported as page 3.
            if (picture.tooLarge)
                tellTooLarge(result, file, p + 1, QStringLiteral("没有放进幻灯片"));
            if (!picture.bytes.isEmpty())
                pages.append({std::move(picture.bytes), picture.points});
        }
        // Also reached by a PDF with no pages, since the loop then never runs.
        if (pages.isEmpty()) {
            result.failed.append({fileName(file), QStringLiteral("一页都没渲染出来")});
            return;
        }
        const std::optional<QByteArray> deck = OfficePPTX::build(pages);
        // A deck that could not be built leaves the path empty, and addOutput gets that empty path
        // together with the failure text.
        const QString written =
            deck ? writeStaged(unique(withExtension(file, QStringLiteral("pptx"))), *deck) : QString();
        result.addOutput(written, fileName(file), QStringLiteral("生成 PPT 失败"));
    });
    return result;
}

} // namespace OfficeOps
