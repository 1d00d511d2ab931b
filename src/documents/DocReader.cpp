#include "documents/DocReader.h"

#include "documents/DocReaders.h"
#include "documents/PageFurniture.h"
#include "documents/TextStyles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>

namespace OfficeCore {
namespace {

// A document file larger than this is not read (pictures inside packages make up most of a big one).
constexpr qint64 kMaxDocumentBytes = 512LL * 1024 * 1024;
// Plain text beyond this fills more than the 3001 pages a PDF may have (12-point text, about 190 of
// the narrowest characters on each of 42 lines); only this much is read, so a huge file costs no more
// layout than the pages that can be written.
constexpr qint64 kMaxPlainTextBytes = 24LL * 1024 * 1024;

std::optional<QByteArray> readBytes(const QString& path, qint64 limit, bool cutAtLine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > limit && !cutAtLine)
        return std::nullopt;
    // Qt sets aside the whole count it is asked for before it reads, so a file is asked for no more
    // than it holds.
    QByteArray bytes = file.read(file.isSequential() ? limit : std::min(limit, file.size()));
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (!file.atEnd() && cutAtLine) {
        const qsizetype lastLine = bytes.lastIndexOf('\n');
        if (lastLine > 0)
            bytes.truncate(lastLine + 1);
    }
    return bytes;
}

// Whether a decoded text is text at all and not binary data that happened to decode.
bool looksLikeText(const QString& text)
{
    qsizetype controls = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            return false;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != 0x0B && u != 0x0C && u != 0x1B)
            ++controls;
    }
    return controls * 100 <= text.size();
}

std::optional<QString> decodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// UTF-16 without a byte-order mark is taken only when its zero bytes say so plainly: in text of Latin
// letters and digits every other byte is zero, in CJK text almost none are, which GB 18030 also
// decodes without complaint.
std::optional<QStringConverter::Encoding> utf16ByPattern(QByteArrayView bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = bytes.size() / 2;
    if (zeroOdd * 10 >= pairs * 4 && zeroEven * 20 < pairs)
        return QStringConverter::Utf16LE;
    if (zeroEven * 10 >= pairs * 4 && zeroOdd * 20 < pairs)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

std::unique_ptr<QTextDocument> plainDocument(const QString& text, bool withColour)
{
    auto doc = newDocument();
    doc->setPlainText(text);
    QTextCharFormat format;
    format.setFont(doc->defaultFont());
    if (withColour)
        format.setForeground(QColor(Qt::black));
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    all.setCharFormat(format);
    return doc;
}

// `refused` is set when the bytes are the reader's format but cannot be read: no other reader, nor
// plain text, may show them then (a Word XML file that defines entities inside entities would be
// read as a web page of its own markup).
readers::Doc readWith(Reader reader, const QByteArray& bytes, bool& refused)
{
    switch (reader) {
    case Reader::OfficeOpenXml:
        return readers::officeOpenXml(bytes);
    case Reader::WordXml: {
        bool claimed = false;
        auto doc = readers::wordXml(bytes, &claimed);
        refused = claimed && !doc;
        return doc;
    }
    case Reader::WordBinary:
        return readers::wordBinary(bytes);
    case Reader::Rtf:
    case Reader::Rtfd:
        return readers::rtf(bytes);
    case Reader::OpenDocument:
        return readers::openDocument(bytes);
    case Reader::Html:
        return readers::html(bytes);
    }
    return nullptr;
}

} // namespace

void readers::guard(QXmlStreamReader& reader)
{
    // Internal entities may not blow a small file up into a large text.
    reader.setEntityExpansionLimit(4096);
}

bool readers::walkElement(QXmlStreamReader& reader, const std::function<bool()>& start,
                          const std::function<void()>& characters, const std::function<void()>& end)
{
    int depth = 1;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxXmlDepth)
                return false;
            if (start())
                --depth; // read to its end tag already
        } else if (token == QXmlStreamReader::Characters) {
            characters();
        } else if (token == QXmlStreamReader::EndElement) {
            end();
            if (--depth == 0)
                break;
        }
    }
    return !reader.hasError();
}

bool readers::walkElementCounting(QXmlStreamReader& reader, int& depth, const std::function<bool()>& start,
                                  const std::function<void()>& characters, const std::function<void()>& end)
{
    return walkElement(
        reader,
        [&] {
            ++depth;
            const bool consumed = start();
            if (consumed)
                --depth;
            return consumed;
        },
        characters,
        [&] {
            end();
            --depth;
        });
}

void readers::settleFurniture(PageFurniture& furniture, bool titlePage, bool evenPages)
{
    if (!titlePage) {
        furniture.firstHeader.reset();
        furniture.firstFooter.reset();
    } else {
        if (!furniture.firstHeader && furniture.header)
            furniture.firstHeader = std::make_shared<QTextDocument>();
        if (!furniture.firstFooter && furniture.footer)
            furniture.firstFooter = std::make_shared<QTextDocument>();
    }
    if (!evenPages) {
        furniture.evenHeader.reset();
        furniture.evenFooter.reset();
    }
}

const QStringList& docTypes()
{
    static const QStringList list = {
        QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dotx"), QStringLiteral("doc"),
        QStringLiteral("wps"),  QStringLiteral("rtf"),  QStringLiteral("rtfd"), QStringLiteral("odt"),
        QStringLiteral("html"), QStringLiteral("htm"),  QStringLiteral("txt"),  QStringLiteral("md"),
        QStringLiteral("csv"),  QStringLiteral("xml"),  QStringLiteral("json"),
    };
    return list;
}

const QStringList& imageTypes()
{
    static const QStringList list = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
        QStringLiteral("gif"),  QStringLiteral("webp"),
    };
    return list;
}

QList<Reader> types(const QString& extension)
{
    if (extension == u"docx" || extension == u"docm" || extension == u"dotx")
        return {Reader::OfficeOpenXml, Reader::WordXml};
    if (extension == u"doc" || extension == u"wps")
        return {Reader::OfficeOpenXml, Reader::WordBinary, Reader::WordXml};
    if (extension == u"rtf")
        return {Reader::Rtf};
    if (extension == u"rtfd")
        return {Reader::Rtfd};
    if (extension == u"odt")
        return {Reader::OpenDocument, Reader::OfficeOpenXml};
    if (extension == u"html" || extension == u"htm")
        return {Reader::Html};
    if (extension == u"xml")
        return {Reader::WordXml, Reader::Html};
    return {};
}

std::optional<QString> decodeText(const QByteArray& bytes)
{
    std::optional<QString> text;
    const QByteArrayView view(bytes);
    if (view.startsWith("\xFF\xFE") || view.startsWith("\xFE\xFF")) {
        // A UTF-16 byte-order mark, unless the text is UTF-8 that merely begins with those bytes
        // (which UTF-8 cannot).
        text = decodeWith(view.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                          view.sliced(2));
    } else if (const auto utf16 = utf16ByPattern(view)) {
        // Checked before UTF-8, which also accepts Latin text in UTF-16 (as letters and NULs).
        text = decodeWith(*utf16, view);
    } else {
        // QStringDecoder drops a leading UTF-8 byte-order mark.
        text = decodeWith(QStringConverter::Utf8, view);
    }
    if (!text) {
        QStringDecoder gb("GB18030");
        QString decoded = gb.decode(view);
        if (gb.isValid() && !gb.hasError())
            text = decoded;
    }
    if (!text || !looksLikeText(*text))
        return std::nullopt;
    return text;
}

std::optional<QString> plainText(const QString& path)
{
    const auto bytes = readBytes(path, kMaxPlainTextBytes, true);
    if (!bytes)
        return std::nullopt;
    return decodeText(*bytes);
}

void normalize(QTextDocument& doc)
{
    struct Range {
        int from;
        int length;
        QTextCharFormat format;
    };
    QList<Range> objects;
    QList<Range> links;
    QList<QTextBlock> lineHeights;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const auto type = block.blockFormat().lineHeightType();
        if (type == QTextBlockFormat::FixedHeight || type == QTextBlockFormat::MinimumHeight)
            lineHeights.append(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (f.objectType() != QTextFormat::NoObject || f.isImageFormat()) {
                objects.append({fragment.position(), fragment.length(), {}});
            } else if (f.isAnchor() || f.hasProperty(QTextFormat::AnchorHref) ||
                       f.hasProperty(QTextFormat::AnchorName)) {
                f.clearProperty(QTextFormat::IsAnchor);
                f.clearProperty(QTextFormat::AnchorHref);
                f.clearProperty(QTextFormat::AnchorName);
                links.append({fragment.position(), fragment.length(), f});
            }
        }
    }
    QTextCursor cursor(&doc);
    // One edit block, or every step would lay its whole paragraph out again (see StyledTextBuilder).
    cursor.beginEditBlock();
    for (const QTextBlock& block : lineHeights) {
        cursor.setPosition(block.position());
        QTextBlockFormat f = block.blockFormat();
        f.setLineHeight(100, QTextBlockFormat::SingleHeight);
        cursor.setBlockFormat(f);
    }
    for (const Range& r : links) {
        cursor.setPosition(r.from);
        cursor.setPosition(r.from + r.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(r.format);
    }
    // Removing from the end keeps the earlier positions valid.
    for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
        cursor.setPosition(it->from);
        cursor.setPosition(it->from + it->length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
}

std::unique_ptr<QTextDocument> read(const QString& path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    const QList<Reader> readers = types(extension);
    if (readers.isEmpty()) {
        const auto text = plainText(path);
        return text ? plainDocument(*text, true) : nullptr;
    }
    // A text package is a folder that holds its text as TXT.rtf.
    const QString file = extension == u"rtfd" && info.isDir() ? path + QStringLiteral("/TXT.rtf") : path;
    const auto bytes = readBytes(file, kMaxDocumentBytes, false);
    if (!bytes || bytes->isEmpty())
        return nullptr;
    for (const Reader reader : readers) {
        bool refused = false;
        auto doc = readWith(reader, *bytes, refused);
        if (refused)
            return nullptr;
        // Text only in the headers and footers is text the user sees on the pages.
        if (doc && hasText(*doc)) {
            normalize(*doc);
            return doc;
        }
    }
    // A file that is recognisably RTF is never laid out as its own markup: read as RTF whatever its
    // extension says, an RTF that holds no text gives an empty text, which the PDF writer refuses.
    if (bytes->startsWith("{\\rtf")) {
        auto doc = readers::rtf(*bytes);
        if (doc)
            normalize(*doc);
        return doc;
    }
    const auto text = decodeText(*bytes);
    return text ? plainDocument(*text, false) : nullptr;
}

} // namespace OfficeCore
