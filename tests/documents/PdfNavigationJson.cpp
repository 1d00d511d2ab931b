/*
 * Runs qpdf on a PDF and turns its JSON into the plain strings and page numbers that tests
 * compare. QpdfJson keeps the parsed output and follows references in it. navigationOf reads the
 * outline and labels from qpdf's own page and outline summaries, but walks the raw objects from
 * the catalog and pages for names, links and layers. If the output can't be parsed, the lookups
 * yield empty values and page 0 rather than an error.
 */
#include "PdfNavigationJson.h"

#include "PdfFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fixtures {

namespace {

class QpdfJson {
public:
    explicit QpdfJson(const QString& pdf)
    {
        // Needs the version 2 format: its "qpdf" array holds the object table as second element,
        // which the next lines rely on.
        const Run r = run(
            "qpdf", {"--json=2", "--json-key=qpdf", "--json-key=pages", "--json-key=outlines", pdf});
        json_ = QJsonDocument::fromJson(r.out).object();
        objects_ = json_.value("qpdf").toArray().at(1).toObject();
        for (const QJsonValue page : json_.value("pages").toArray())
            pages_[page.toObject().value("object").toString()] =
                page.toObject().value("pageposfrom1").toInt();
    }
    const QJsonObject& json() const { return json_; }
    // An object, through references.
    QJsonValue get(QJsonValue v) const
    {
        // References are strings such as "5 0 R", looked up under "obj:5 0 R". The cap of 8 hops
        // ends a circle of references; an unknown object gives an undefined value, which later
        // reads as empty.
        for (int hops = 0; v.isString() && v.toString().endsWith(" R") && hops < 8; ++hops) {
            const QJsonObject o = objects_.value("obj:" + v.toString()).toObject();
            v = o.contains("stream") ? o.value("stream").toObject().value("dict") : o.value("value");
        }
        return v;
    }
    QJsonObject dict(const QJsonValue& v) const { return get(v).toObject(); }
    QJsonObject root() const
    {
        return dict(objects_.value("trailer").toObject().value("value").toObject().value("/Root"));
    }
    // Takes the reference itself, not the resolved object, since pages_ is keyed by reference
    // text.
    int pageOf(const QJsonValue& ref) const { return pages_.value(ref.toString(), 0); }
    // The page of a destination: an array, or a name looked up in the file's names.
    int target(const QJsonValue& dest) const
    {
        const QJsonValue d = get(dest);
        if (d.isArray())
            return pageOf(d.toArray().at(0));
        const QString name = d.toString();
        // A PDF name keeps its slash in the JSON and belongs to the older /Dests dictionary; a
        // string is searched in the name tree, whose array alternates key and destination.
        if (name.startsWith('/'))
            return target(dict(root().value("/Dests")).value(name));
        const QJsonArray tree = dict(dict(root().value("/Names")).value("/Dests")).value("/Names").toArray();
        for (int i = 0; i + 1 < tree.size(); i += 2)
            if (tree.at(i).toString() == name)
                return target(tree.at(i + 1));
        return 0;
    }

private:
    QJsonObject json_;
    QJsonObject objects_;
    QMap<QString, int> pages_;
};

// Subtracts the largest value that fits, so 14 gives "x", then "iv". With 10 as the largest value,
// the result is regular up to 39; zero or less gives an empty string.
QString roman(int n)
{
    static const QList<QPair<int, QString>> digits = {{10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    QString out;
    for (const auto& [value, text] : digits)
        for (; n >= value; n -= value)
            out += text;
    return out;
}

// Goes depth first, so children follow their parent directly.
void addOutline(const QJsonArray& items, const QString& indent, QStringList& out)
{
    for (const QJsonValue v : items) {
        const QJsonObject item = v.toObject();
        out << indent + item.value("title").toString() + " → " +
                   QString::number(item.value("destpageposfrom1").toInt());
        addOutline(item.value("kids").toArray(), indent + "  ", out);
    }
}

} // namespace

Navigation navigationOf(const QString& pdf)
{
    const QpdfJson q(pdf);
    Navigation n;
    addOutline(q.json().value("outlines").toArray(), {}, n.outline);
    for (const QJsonValue v : q.json().value("pages").toArray()) {
        const QJsonObject label = v.toObject().value("label").toObject();
        // Numbering starts at 1 when the label has no /St.
        const int number = label.value("/St").toInt(1);
        const QString style = label.value("/S").toString();
        // Prefix "u:A-" with style /D and number 3 gives "A-3"; a page without a label gives an
        // empty string.
        n.labels << label.value("/P").toString().mid(2) + (style == "/r"   ? roman(number)
                                                           : style == "/D" ? QString::number(number)
                                                                           : QString());
        QList<int> links;
        const QJsonObject page = q.dict(v.toObject().value("object"));
        for (const QJsonValue a : q.get(page.value("/Annots")).toArray()) {
            const QJsonObject annotation = q.dict(a);
            if (annotation.value("/Subtype").toString() == "/Link")
                links << q.target(annotation.contains("/Dest") ? annotation.value("/Dest")
                                                               : q.dict(annotation.value("/A")).value("/D"));
        }
        // Added even when empty, so the list's index stays the page's.
        n.links << links;
    }
    const QJsonArray tree =
        q.dict(q.dict(q.root().value("/Names")).value("/Dests")).value("/Names").toArray();
    for (int i = 0; i + 1 < tree.size(); i += 2)
        n.names[tree.at(i).toString().mid(2)] = q.target(tree.at(i + 1)); // text strings come as "u:…"
    const QJsonObject old = q.dict(q.root().value("/Dests"));
    // Runs after the name tree, so a name in both ends with this target.
    for (const QString& key : old.keys())
        n.names[key.mid(1)] = q.target(old.value(key));
    const QJsonObject properties = q.dict(q.root().value("/OCProperties"));
    const QJsonArray hidden = q.dict(properties.value("/D")).value("/OFF").toArray();
    QStringList declared;
    for (const QJsonValue group : q.get(properties.value("/OCGs")).toArray()) {
        declared << group.toString();
        // Compares references, so group must stay unresolved here.
        n.layers << q.dict(group).value("/Name").toString().mid(2) +
                        (hidden.contains(group) ? " (hidden)" : "");
    }
    n.layersDeclared = true;
    for (const QJsonValue v : q.json().value("pages").toArray()) {
        const QJsonObject resources = q.dict(q.dict(v.toObject().value("object")).value("/Resources"));
        // One undeclared group on any page turns the result false for good; a file without layers
        // stays true.
        for (const QJsonValue group : q.dict(resources.value("/Properties")))
            n.layersDeclared = n.layersDeclared && declared.contains(group.toString());
    }
    return n;
}

} // namespace fixtures
