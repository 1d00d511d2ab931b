// The sections of a WordprocessingML document: where each begins, the headers and footers of its
// pages (parts of the package, or inline in the 2003 format) and its page numbering.
#include "documents/WordWalker.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace OfficeCore::readers::wordml {
namespace {

// A section's page numbering (w:pgNumType): where it starts counting anew, and in which format
// (the 2003 format writes "lower-roman" where the package writes "lowerRoman").
void pageNumbering(const QXmlStreamAttributes& a, PageFurniture& section)
{
    if (const auto start = finiteNumber(wAttr(a, u"start")))
        section.firstPageNumber = int(std::clamp(*start, 0.0, 1e6));
    QString format;
    for (const QString& part : wAttr(a, u"fmt").split(u'-', Qt::SkipEmptyParts))
        format += format.isEmpty() ? part : part.left(1).toUpper() + part.mid(1);
    if (!format.isEmpty())
        section.pageNumberFormat = numberFormat(format);
}

} // namespace

QList<bool> sectionsOnNewPage(const QByteArray& xml)
{
    QList<bool> out;
    QXmlStreamReader r(xml);
    guard(r);
    bool inSection = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (!isW(r.namespaceUri()))
            continue;
        if (token == QXmlStreamReader::StartElement && r.name() == u"sectPr") {
            out.append(true);
            inSection = true;
        } else if (token == QXmlStreamReader::StartElement && r.name() == u"sectPrChange") {
            r.skipCurrentElement(); // the properties before a tracked change
        } else if (token == QXmlStreamReader::StartElement && r.name() == u"type" && inSection) {
            const QString type = wAttr(r.attributes(), u"val");
            out.last() = type != u"continuous" && type != u"nextColumn";
        } else if (token == QXmlStreamReader::EndElement && r.name() == u"sectPr") {
            inSection = false;
        }
    }
    return out;
}

void readSettings(QXmlStreamReader& r, Context& ctx)
{
    while (r.readNextStartElement()) {
        if (isW(r.namespaceUri()) && r.name() == u"evenAndOddHeaders")
            ctx.evenAndOddHeaders = onOff(r.attributes());
        else if (isW(r.namespaceUri()) && r.name() == u"defaultTabStop")
            ctx.tabDistance = twipsAttr(r.attributes(), u"val");
        r.skipCurrentElement();
    }
}

bool BodyWalker::sectionElement(QStringView)
{
    section(true);
    return true;
}

// A section's properties, which end it: the headers and footers of its pages. Whether a new page
// follows is the next section's to say.
void BodyWalker::section(bool last)
{
    const bool nextOnNewPage = ctx_.sectionsOnNewPage.value(++sectionsRead_, true);
    bool titlePage = false;
    // A section keeps the headers and footers of the one before that it does not replace; its
    // page numbering is its own.
    PageFurniture found = ctx_.inherited;
    found.firstPageNumber.reset();
    found.pageNumberFormat = NumberFormat::Decimal;
    auto place = [&](QStringView kind, bool header, std::shared_ptr<QTextDocument> doc) {
        if (!doc)
            return;
        auto& slot = kind == u"first"  ? (header ? found.firstHeader : found.firstFooter)
                     : kind == u"even" ? (header ? found.evenHeader : found.evenFooter)
                                       : (header ? found.header : found.footer);
        slot = std::move(doc);
    };
    while (readNextWElement(r_)) {
        const auto a = r_.attributes();
        const QStringView n = r_.name();
        if (n == u"titlePg") {
            titlePage = onOff(a);
        } else if (n == u"pgNumType") {
            pageNumbering(a, found);
        } else if ((n == u"headerReference" || n == u"footerReference") && ctx_.renderPart) {
            QString id = a.value(kRelNs, QStringLiteral("id")).toString();
            if (id.isEmpty())
                id = a.value(kRelNsStrict, QStringLiteral("id")).toString();
            place(wAttr(a, u"type"), n == u"headerReference", ctx_.renderPart(id));
        } else if (n == u"hdr" || n == u"ftr") {
            // The 2003 format keeps its headers and footers inside the section's properties.
            const QString type = wAttr(a, u"type");
            StyledTextBuilder story;
            BodyWalker inner(r_, ctx_);
            if (inner.walk(story))
                place(type == u"odd" ? u"default" : QStringView(type), n == u"hdr", story.finish());
            continue;
        }
        r_.skipCurrentElement();
    }
    ctx_.inherited = found;
    settleFurniture(found, titlePage, ctx_.evenAndOddHeaders);
    // Properties in a paragraph's end the section with that paragraph, whose text is still to come.
    if (story_.out == root_ && last)
        root_->setSectionFurniture(std::move(found));
    else if (story_.out == root_)
        pendingSection_ = std::move(found);
    if (!last && nextOnNewPage)
        story_.sectionBreak = true;
}

} // namespace OfficeCore::readers::wordml
