// WordprocessingML in its three containers: the Office Open XML package, the single-file package
// ("flat" XML) and the Word 2003 XML document. They share one vocabulary of paragraphs, runs and
// properties, so one walker reads them all (WordWalker.h); only the names of a few attributes differ.
// This file opens the containers: the package's relationships and parts, and the single-file form.
#include "documents/DocReaders.h"
#include "documents/WordWalker.h"
#include "platform/ZipReader.h"

#include <QHash>
#include <QXmlStreamReader>
#include <functional>

namespace OfficeCore::readers {
namespace wordml {
namespace {

struct Relationship {
    QString id;
    QString type;
    QString target;
};

// The internal relationships of a package part; external ones are left out, so nothing outside
// the package is ever opened.
QList<Relationship> readRelationships(const QByteArray& xml)
{
    QList<Relationship> out;
    QXmlStreamReader r(xml);
    guard(r);
    while (r.readNextStartElement()) {
        if (r.name() == u"Relationships")
            continue;
        if (r.name() == u"Relationship") {
            const auto a = r.attributes();
            if (a.value(QStringLiteral("TargetMode"))
                    .compare(QStringLiteral("External"), Qt::CaseInsensitive) != 0)
                out.append({a.value(QStringLiteral("Id")).toString(),
                            a.value(QStringLiteral("Type")).toString(),
                            a.value(QStringLiteral("Target")).toString()});
        }
        r.skipCurrentElement();
    }
    return out;
}

// A relationship's target as a part name: relative to the folder of the source part, or absolute
// from the package root. Dot segments are resolved and cannot climb out of the package.
QString partName(const QString& sourceFolder, const QString& target)
{
    QStringList parts;
    const QString joined = target.startsWith(u'/') ? target : sourceFolder + u'/' + target;
    for (const QString& seg : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u".")
            continue;
        if (seg == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(seg);
    }
    return parts.join(u'/');
}

QString targetOfType(const QList<Relationship>& rels, QStringView typeSuffix)
{
    for (const Relationship& rel : rels) {
        if (rel.type.endsWith(typeSuffix))
            return rel.target;
    }
    return {};
}

// Reads a whole XML part with `read`, which is handed the reader standing on the root element.
template <typename Fn> bool readPart(const QByteArray& xml, Fn read)
{
    QXmlStreamReader r(xml);
    guard(r);
    if (!r.readNextStartElement())
        return false;
    read(r);
    return !r.hasError();
}

// A part of a package by its name (without a leading slash), or nothing.
using PartSource = std::function<std::optional<QByteArray>(const QString&)>;

// A WordprocessingML package, whichever container holds its parts.
Doc readPackage(const PartSource& part)
{
    const auto packageRels = part(QStringLiteral("_rels/.rels"));
    QString main = packageRels
                       ? partName({}, targetOfType(readRelationships(*packageRels), u"/officeDocument"))
                       : QString();
    std::optional<QByteArray> document = main.isEmpty() ? std::nullopt : part(main);
    if (!document) {
        main = QStringLiteral("word/document.xml");
        document = part(main);
    }
    if (!document)
        return nullptr;

    const QString folder = main.section(u'/', 0, -2);
    const QString relsName = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                             main.section(u'/', -1) + QStringLiteral(".rels");
    QList<Relationship> rels;
    if (const auto xml = part(relsName))
        rels = readRelationships(*xml);
    auto related = [&](QStringView type) -> std::optional<QByteArray> {
        const QString target = targetOfType(rels, type);
        return target.isEmpty() ? std::nullopt : part(partName(folder, target));
    };

    Context ctx;
    if (const auto xml = related(u"/theme"))
        readPart(*xml, [&](QXmlStreamReader& r) { readTheme(r, ctx.styles.theme); });
    if (const auto xml = related(u"/styles"))
        readPart(*xml, [&](QXmlStreamReader& r) { readStyles(r, ctx.styles); });
    if (const auto xml = related(u"/numbering"))
        readPart(*xml, [&](QXmlStreamReader& r) { readNumbering(r, ctx.numbering); });
    if (const auto xml = related(u"/settings")) {
        readPart(*xml, [&](QXmlStreamReader& r) { readSettings(r, ctx); });
    }
    ctx.partOf = [&](const QString& id) -> std::optional<QByteArray> {
        for (const Relationship& rel : rels) {
            if (rel.id == id)
                return part(partName(folder, rel.target));
        }
        return std::nullopt;
    };
    // Headers and footers, each part rendered once however many sections name it.
    QHash<QString, std::shared_ptr<QTextDocument>> rendered;
    ctx.renderPart = [&](const QString& id) -> std::shared_ptr<QTextDocument> {
        if (rendered.contains(id))
            return rendered.value(id);
        std::shared_ptr<QTextDocument> doc;
        rendered.insert(id, nullptr); // a part cannot name itself into a loop
        for (const Relationship& rel : rels) {
            if (rel.id != id)
                continue;
            if (const auto xml = part(partName(folder, rel.target))) {
                StyledTextBuilder story;
                bool ok = false;
                readPart(*xml, [&](QXmlStreamReader& r) { ok = BodyWalker(r, ctx).walk(story); });
                if (ok)
                    doc = finishedWithTabs(story, ctx.tabDistance);
            }
            break;
        }
        rendered.insert(id, doc);
        return doc;
    };

    ctx.sectionsOnNewPage = sectionsOnNewPage(*document);
    StyledTextBuilder out;
    bool ok = false;
    if (!readPart(*document,
                  [&](QXmlStreamReader& r) { ok = isW(r.namespaceUri()) && BodyWalker(r, ctx).walk(out); }) ||
        !ok)
        return nullptr;
    for (const QStringView type : {QStringView(u"/footnotes"), QStringView(u"/endnotes")}) {
        if ((type == u"/footnotes" ? ctx.footnotes : ctx.endnotes).isEmpty())
            continue;
        if (const auto xml = related(type))
            readPart(*xml, [&](QXmlStreamReader& r) { BodyWalker(r, ctx, true).walk(out.notes()); });
    }
    return finishedWithTabs(out, ctx.tabDistance);
}

// The parts of a single-file package: the XML inside each pkg:xmlData, by part name.
QHash<QString, QByteArray> flatParts(const QByteArray& bytes)
{
    QHash<QString, QByteArray> parts;
    const QString text = QString::fromUtf8(bytes);
    QXmlStreamReader r(text);
    guard(r);
    QString name;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.namespaceUri() != kPkg)
            continue;
        if (r.name() == u"part") {
            name = r.attributes().value(kPkg, QStringLiteral("name")).toString().mid(1).toLower();
        } else if (r.name() == u"xmlData" && !name.isEmpty()) {
            const qint64 from = r.characterOffset();
            const QString closing = QStringLiteral("</") + r.qualifiedName().toString() + u'>';
            r.skipCurrentElement();
            const qint64 to = r.characterOffset() - closing.size();
            if (!r.hasError() && to >= from && to <= text.size())
                parts.insert(std::exchange(name, {}), QStringView(text).mid(from, to - from).toUtf8());
        }
    }
    if (r.hasError())
        return {};
    return parts;
}

} // namespace
} // namespace wordml

Doc officeOpenXml(const QByteArray& bytes)
{
    const auto zip = platform::ZipReader::open(bytes);
    if (!zip)
        return nullptr;
    return wordml::readPackage([&zip](const QString& name) { return zip->read(name, kMaxPartBytes); });
}

Doc wordXml(const QByteArray& bytes, bool* claimed)
{
    QXmlStreamReader r(bytes);
    guard(r);
    if (!r.readNextStartElement())
        return nullptr;
    const bool document = wordml::isW(r.namespaceUri()) && r.name() == u"wordDocument";
    if (claimed)
        *claimed = document || (r.namespaceUri() == wordml::kPkg && r.name() == u"package");
    if (document) {
        StyledTextBuilder out;
        wordml::Context ctx;
        ctx.sectionsOnNewPage = wordml::sectionsOnNewPage(bytes);
        if (!wordml::BodyWalker(r, ctx).walk(out))
            return nullptr;
        return finishedWithTabs(out, ctx.tabDistance);
    }
    if (r.namespaceUri() != wordml::kPkg || r.name() != u"package")
        return nullptr;
    const QHash<QString, QByteArray> parts = wordml::flatParts(bytes);
    if (parts.isEmpty())
        return nullptr;
    return wordml::readPackage([&parts](const QString& name) -> std::optional<QByteArray> {
        const auto it = parts.constFind(name.toLower());
        return it == parts.constEnd() ? std::nullopt : std::optional(*it);
    });
}

} // namespace OfficeCore::readers
