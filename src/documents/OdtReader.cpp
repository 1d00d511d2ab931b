// OpenDocument text: content.xml with its automatic styles, over the common styles of styles.xml.
// Bold, italic and size are kept per script: the "-asian" properties serve East-Asian characters.
// This file opens the package and reads styles.xml with its master pages, whose headers and footers
// are stories of their own; the walker of a story is OdtWalker.h, the styles OdtStyles.cpp.
#include "documents/DocReaders.h"
#include "documents/OdtWalker.h"
#include "platform/ZipReader.h"

#include <QXmlStreamReader>

namespace OfficeCore::readers {
namespace odf {

// Styles from the package gather in one Styles object, which the body walk then reads.
// openDocument reads styles.xml first and the fonts and automatic styles of content.xml after it,
// into the same maps, before BodyWalker starts on office:body. Headers and footers become
// documents of their own while the master pages are read, so the page layouts must be known by
// then. Only after the walk is it known which master page opens the document, and masterFurniture
// then joins that page with its successor.
PageFurniture masterFurniture(const Styles& styles, const QString& name)
{
    PageFurniture first = styles.masterPages.value(name);
    const QString next = styles.nextMasterPage.value(name);
    // Without a different, known successor, the page's own furniture serves the whole document.
    if (next.isEmpty() || next == name || !styles.masterPages.contains(next))
        return first;
    // The successor supplies the running headers, footers and number format, and the opening page
    // only the first-page slots. A page with header A followed by one with header B gives
    // firstHeader A and header B.
    PageFurniture out = styles.masterPages.value(next);
    // A blank document fills a first-page slot the opening page has no story for, so that slot is
    // not left null as if nothing had been stated for page one.
    const auto blank = std::make_shared<QTextDocument>();
    out.firstHeader = first.firstHeader ? first.firstHeader : first.header ? first.header : blank;
    out.firstFooter = first.firstFooter ? first.firstFooter : first.footer ? first.footer : blank;
    return out;
}

namespace {

// A story of a master page (header or footer) as a document of its own.
std::shared_ptr<QTextDocument> readStory(QXmlStreamReader& r, const Styles& styles)
{
    StyledTextBuilder story;
    if (!BodyWalker(r, styles, story).walk())
        return nullptr;
    return story.finish();
}

void readMasterPages(QXmlStreamReader& r, Styles& styles)
{
    while (r.readNextStartElement()) {
        if (r.namespaceUri() != kStyle || r.name() != u"master-page") {
            r.skipCurrentElement();
            continue;
        }
        const QString name = r.attributes().value(kStyle, QStringLiteral("name")).toString();
        // Kept for openDocument, which falls back on it when the wanted master page was not read.
        if (styles.firstMasterPage.isEmpty())
            styles.firstMasterPage = name;
        // A page without a successor is stored with an empty name, which masterFurniture tests
        // for.
        styles.nextMasterPage.insert(
            name, r.attributes().value(kStyle, QStringLiteral("next-style-name")).toString());
        PageFurniture furniture;
        // The layout must have been read already, or the format is Decimal. In styles.xml the
        // automatic styles, which hold the layouts, come before the master styles.
        furniture.pageNumberFormat = styles.pageNumberFormats.value(
            r.attributes().value(kStyle, QStringLiteral("page-layout-name")).toString(),
            NumberFormat::Decimal);
        while (r.readNextStartElement()) {
            const QStringView n = r.name();
            // An absent attribute reads as empty and so counts as shown.
            const bool shown = r.attributes().value(kStyle, QStringLiteral("display")) != u"false";
            std::shared_ptr<QTextDocument>* slot = nullptr;
            if (r.namespaceUri() == kStyle) {
                slot = n == u"header"         ? &furniture.header
                       : n == u"footer"       ? &furniture.footer
                       : n == u"header-first" ? &furniture.firstHeader
                       : n == u"footer-first" ? &furniture.firstFooter
                       : n == u"header-left"  ? &furniture.evenHeader
                       : n == u"footer-left"  ? &furniture.evenFooter
                                              : nullptr;
            }
            // Skipping to the element's end keeps the loop on the children of the master page.
            // readStory needs no skip, since its walk ends at the same place.
            if (!slot || !shown) {
                r.skipCurrentElement();
                continue;
            }
            *slot = readStory(r, styles);
        }
        styles.masterPages.insert(name, furniture);
    }
}

void readStylesPart(QXmlStreamReader& r, Styles& styles)
{
    // The root's children: office:font-face-decls, office:styles, office:automatic-styles,
    // office:master-styles.
    while (r.readNextStartElement()) {
        if (r.namespaceUri() == kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"styles" || r.name() == u"automatic-styles"))
            readStyleList(r, styles);
        else if (r.namespaceUri() == kOffice && r.name() == u"master-styles")
            readMasterPages(r, styles);
        else
            r.skipCurrentElement();
    }
}

} // namespace
} // namespace odf

Doc openDocument(const QByteArray& bytes)
{
    const auto zip = platform::ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    const auto content = zip->read(QStringLiteral("content.xml"), kMaxPartBytes);
    if (!content)
        return nullptr;
    odf::Styles styles;
    // styles.xml is optional: if it is absent or breaks off, the document is read with the styles
    // gathered so far.
    if (const auto common = zip->read(QStringLiteral("styles.xml"), kMaxPartBytes)) {
        QXmlStreamReader r(*common);
        guard(r);
        if (r.readNextStartElement())
            odf::readStylesPart(r, styles);
    }
    QXmlStreamReader r(*content);
    guard(r);
    if (!r.readNextStartElement() || r.namespaceUri() != odf::kOffice || r.name() != u"document-content")
        return nullptr;
    // content.xml: its own font faces and automatic styles, then office:body.
    while (r.readNextStartElement()) {
        // Stopping here leaves the reader on the start of office:body, where BodyWalker expects
        // it.
        if (r.namespaceUri() == odf::kOffice && r.name() == u"body")
            break;
        if (r.namespaceUri() == odf::kOffice &&
            (r.name() == u"font-face-decls" || r.name() == u"automatic-styles" || r.name() == u"styles"))
            odf::readStyleList(r, styles);
        else
            r.skipCurrentElement();
    }
    // The loop also ends when there is no body. The reader then stands on the end of the root or
    // has an error, and both give null.
    if (r.hasError() || r.name() != u"body")
        return nullptr;
    StyledTextBuilder out;
    odf::BodyWalker walker(r, styles, out);
    walker.setObjects([&zip](const QString& name) { return zip->read(name, kMaxPartBytes); });
    if (!walker.walk())
        return nullptr;
    auto doc = finishedWithTabs(out, styles.tabDistance);
    // The choice falls from the page the first paragraph asks for, to "Standard", to the first one
    // read. With none of these the document gets no furniture.
    QString master =
        walker.firstMasterPage().isEmpty() ? QStringLiteral("Standard") : walker.firstMasterPage();
    if (!styles.masterPages.contains(master))
        master = styles.firstMasterPage;
    if (styles.masterPages.contains(master))
        setFurniture(*doc, odf::masterFurniture(styles, master));
    return doc;
}

} // namespace OfficeCore::readers
