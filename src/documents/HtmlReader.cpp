#include "documents/DocReader.h"
#include "documents/DocReaders.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>

namespace OfficeCore::readers {
namespace {

// A document that loads nothing: no picture, style sheet or other resource a page names is fetched,
// from the network or from the disk.
class SealedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The page's text: a byte-order mark or a declared character set decides; otherwise the rules of
// plain text apply.
std::optional<QString> decodeHtml(const QByteArray& bytes)
{
    static const QRegularExpression charset(
        QStringLiteral("<meta[^>]+charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(bytes.left(4096));
    const auto match = charset.match(head);
    if (match.hasMatch() && !bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") &&
        !bytes.startsWith("\xFE\xFF")) {
        QString name = match.captured(1).toLower();
        // Pages that say GB 2312 or GBK are written in their common superset.
        if (name == u"gb2312" || name == u"gbk" || name == u"x-gbk")
            name = QStringLiteral("GB18030");
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return decodeText(bytes);
}

// Every level of tables inside tables about doubles the time the layout takes: twenty levels, a few
// hundred bytes of markup, would keep the worker busy for minutes. Pages nest a handful.
constexpr int kMaxTableNesting = 10;

int tableNesting(QTextFrame* root)
{
    int deepest = 0;
    QList<std::pair<QTextFrame*, int>> pending{{root, 0}};
    while (!pending.isEmpty()) {
        const auto [frame, depth] = pending.takeLast();
        deepest = std::max(deepest, depth);
        for (QTextFrame* child : frame->childFrames())
            pending.append({child, depth + (qobject_cast<QTextTable*>(child) ? 1 : 0)});
    }
    return deepest;
}

// The parser's work per element grows with the number of elements around it: a page of 100,000
// nested elements took hours. Pages nest a few dozen; past this depth the tags are left out and
// their text joins the element that holds them.
constexpr int kMaxElementNesting = 64;

bool isVoidElement(QStringView name)
{
    static const QStringList names = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return names.contains(name);
}

// Elements whose end tag a page may leave out: the next one of the same kind closes them.
bool closesItsKind(QStringView name)
{
    static const QStringList names = {QStringLiteral("p"),  QStringLiteral("li"),    QStringLiteral("dt"),
                                      QStringLiteral("dd"), QStringLiteral("tr"),    QStringLiteral("td"),
                                      QStringLiteral("th"), QStringLiteral("option")};
    return names.contains(name);
}

// The page with every element nested deeper than kMaxElementNesting unwrapped: its tags go, its
// text stays. One pass over the text; an end tag looks for its element among the few innermost
// open ones only, so a page of stray end tags costs no more than one of matched ones.
QString flattenNesting(const QString& page)
{
    struct Open {
        QString name;
        bool kept;
    };
    constexpr int kSearch = 32;
    QList<Open> open;
    QString out;
    out.reserve(page.size());
    const qsizetype n = page.size();
    qsizetype i = 0;
    auto copyThrough = [&](QStringView end) {
        const qsizetype at = page.indexOf(end, i, Qt::CaseInsensitive);
        const qsizetype stop = at < 0 ? n : at + end.size();
        out += QStringView(page).mid(i, stop - i);
        i = stop;
    };
    while (i < n) {
        const qsizetype lt = page.indexOf(u'<', i);
        if (lt < 0) {
            out += QStringView(page).mid(i);
            break;
        }
        out += QStringView(page).mid(i, lt - i);
        i = lt;
        const QStringView rest = QStringView(page).mid(i, std::min<qsizetype>(4, n - i));
        if (rest.startsWith(u"<!--")) {
            copyThrough(u"-->");
            continue;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            copyThrough(u">");
            continue;
        }
        const bool closing = rest.startsWith(u"</");
        qsizetype p = i + (closing ? 2 : 1);
        const qsizetype nameStart = p;
        while (p < n && (page[p].isLetterOrNumber() || page[p] == u'-' || page[p] == u':' || page[p] == u'_'))
            ++p;
        if (p == nameStart) {
            out += u'<'; // a lone "<" in the text
            ++i;
            continue;
        }
        const QString name = page.mid(nameStart, p - nameStart).toLower();
        // The end of the tag, past quoted attribute values.
        QChar quote;
        while (p < n && (quote != QChar() || page[p] != u'>')) {
            if (quote != QChar()) {
                if (page[p] == quote)
                    quote = QChar();
            } else if (page[p] == u'"' || page[p] == u'\'') {
                quote = page[p];
            }
            ++p;
        }
        const qsizetype tagEnd = std::min(p + 1, n);
        const QStringView tag = QStringView(page).mid(i, tagEnd - i);
        i = tagEnd;
        if (closing) {
            qsizetype match = -1;
            for (qsizetype k = open.size() - 1; k >= 0 && k >= open.size() - kSearch; --k) {
                if (open[k].name == name) {
                    match = k;
                    break;
                }
            }
            if (match >= 0) {
                if (open[match].kept)
                    out += tag;
                open.resize(match);
            } else if (open.size() < kMaxElementNesting) {
                out += tag;
            }
            continue;
        }
        const bool selfClosing = tag.endsWith(u"/>");
        if (isVoidElement(name) || selfClosing) {
            if (open.size() < kMaxElementNesting)
                out += tag;
            continue;
        }
        if (name == u"script" || name == u"style" || name == u"textarea" || name == u"title") {
            // Raw text up to the element's end tag; it holds no elements.
            const bool kept = open.size() < kMaxElementNesting;
            const qsizetype from = out.size();
            out += tag;
            copyThrough(QString(QStringLiteral("</") + name));
            copyThrough(u">");
            if (!kept)
                out.truncate(from);
            continue;
        }
        if (closesItsKind(name) && !open.isEmpty() && open.last().name == name)
            open.removeLast();
        const bool kept = open.size() < kMaxElementNesting;
        open.append({name, kept});
        if (kept)
            out += tag;
    }
    return out;
}

// Whether a media query (the text between "@media" and its block) holds when the page is printed on
// A4: for the media types print and all, a width of 491 points (655 CSS pixels) and portrait pages.
// Features this does not know do not hold.
bool holdsForPrint(QStringView query)
{
    static const QRegularExpression feature(QStringLiteral("\\(\\s*([a-z-]+)\\s*(?::\\s*([^)]*))?\\)"));
    static const QRegularExpression length(QStringLiteral("^([0-9.]+)\\s*(px|em|rem|pt|cm|mm|in)?$"));
    constexpr double kWidthPx = 491 / 0.75;
    for (const QStringView part : query.split(u',')) {
        QString q = part.toString().toLower().simplified();
        const bool negated = q.startsWith(QStringLiteral("not "));
        q.remove(QRegularExpression(QStringLiteral("^(not|only) ")));
        const QString type = q.startsWith(u'(') ? QString() : q.section(u' ', 0, 0);
        bool holds = type.isEmpty() || type == u"all" || type == u"print";
        for (auto it = feature.globalMatch(q); holds && it.hasNext();) {
            const auto f = it.next();
            const QString name = f.captured(1);
            if (name == u"orientation") {
                holds = f.captured(2).trimmed() == u"portrait";
                continue;
            }
            const auto v = length.match(f.captured(2).trimmed());
            if ((name != u"min-width" && name != u"max-width") || !v.hasMatch()) {
                holds = false;
                continue;
            }
            static const QHash<QString, double> pixels = {
                {QStringLiteral("em"), 16},         {QStringLiteral("rem"), 16},
                {QStringLiteral("pt"), 4.0 / 3},    {QStringLiteral("cm"), 96 / 2.54},
                {QStringLiteral("mm"), 9.6 / 2.54}, {QStringLiteral("in"), 96}};
            const double px = v.captured(1).toDouble() * pixels.value(v.captured(2), 1.0);
            holds = name == u"min-width" ? kWidthPx >= px : kWidthPx <= px;
        }
        if (holds != negated)
            return true;
    }
    return false;
}

// A style sheet as a printout reads it. Qt's style sheet parser knows media queries of media types
// only: one with features, such as the "(max-width: 600px)" of the pages pandoc writes, makes it drop
// every rule after it, those for print among them. So each @media block is decided here: its rules
// stay where it holds for print and go where it does not.
QString printRules(QStringView css, int depth = 0)
{
    QString out;
    out.reserve(css.size());
    qsizetype from = 0;
    while (from < css.size()) {
        const qsizetype at = css.indexOf(u"@media", from, Qt::CaseInsensitive);
        const qsizetype open = at < 0 ? -1 : css.indexOf(u'{', at);
        if (open < 0) {
            out += css.mid(from);
            break;
        }
        qsizetype close = open;
        for (int level = 0; close < css.size(); ++close) {
            if (css[close] == u'{')
                ++level;
            else if (css[close] == u'}' && --level == 0)
                break;
        }
        out += css.mid(from, at - from);
        if (depth < 8 && holdsForPrint(css.mid(at + 6, open - at - 6)))
            out += printRules(css.mid(open + 1, std::max<qsizetype>(0, close - open - 1)), depth + 1);
        from = close + 1;
    }
    return out;
}

// The page with the style sheets of its style elements as a printout reads them.
QString withPrintRules(const QString& page)
{
    QString out;
    qsizetype from = 0;
    while (true) {
        const qsizetype tag = page.indexOf(QStringLiteral("<style"), from, Qt::CaseInsensitive);
        const qsizetype open = tag < 0 ? -1 : page.indexOf(u'>', tag);
        const qsizetype close =
            open < 0 ? -1 : page.indexOf(QStringLiteral("</style"), open, Qt::CaseInsensitive);
        if (close < 0)
            break;
        out += QStringView(page).mid(from, open + 1 - from);
        out += printRules(QStringView(page).mid(open + 1, close - open - 1));
        from = close;
    }
    if (from == 0)
        return page;
    out += QStringView(page).mid(from);
    return out;
}

// Preformatted lines (and others the page asks not to break) longer than the text width would run
// off the page, and their ends would be lost; they break where they reach its edge instead, as a
// browser's printout does.
void breakLongLines(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.nonBreakableLines())
            continue;
        format.setNonBreakableLines(false);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

} // namespace

Doc html(const QByteArray& bytes)
{
    const auto text = decodeHtml(bytes);
    if (!text)
        return nullptr;
    auto doc = std::make_unique<SealedDocument>();
    const auto base = newDocument();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(base->defaultFont());
    // The page is printed: a style sheet's rules for print hold, those for the screen do not.
    doc->setMetaInformation(QTextDocument::CssMedia, QStringLiteral("print"));
    doc->setHtml(flattenNesting(withPrintRules(*text)));
    if (tableNesting(doc->rootFrame()) > kMaxTableNesting)
        return nullptr;
    breakLongLines(*doc);
    return doc;
}

} // namespace OfficeCore::readers
