/*
 * Replaces the font families a text document names with families that can be drawn, keeping a
 * Simplified Chinese face in reach. The document's default font is mapped first, then the families
 * of its text runs are looked up, and the runs that differ are rewritten in a single edit. A list
 * of families is translated name by name, and the answers are cached in the map object. One map
 * shared by several documents therefore gives a name the same result throughout and can later
 * report what it handed out.
 */
#include "documents/PdfFamilyMap.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace OfficeCore::pdfwriting {
namespace {

const QString kSansCjk = QStringLiteral("Noto Sans CJK SC");
const QString kSerifCjk = QStringLiteral("Noto Serif CJK SC");

// The range takes in CJK punctuation, kana and Extension A besides the common ideographs, so a
// Japanese name in kana counts too. Hangul syllables, from U+AC00 on, do not.
bool hasCjk(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The installed family that stands in for a Chinese typeface of another system, by its style: Song,
// Fangsong, Kai and Ming faces are serif; Hei, Yahei, Dengxian and the like are sans serif. Empty for
// a typeface that is not Chinese.
QString chineseStandIn(const QString& family)
{
    static const char16_t* const serif[] = {u"宋",
                                            u"仿宋",
                                            u"楷",
                                            u"明",
                                            u"隶",
                                            u"魏",
                                            u"Song",
                                            u"Kai",
                                            u"Fang",
                                            u"Ming",
                                            u"LiSu",
                                            u"DFKai",
                                            u"Source Han Serif",
                                            u"Noto Serif SC",
                                            u"Noto Serif CJK",
                                            u"FZShu",
                                            u"FZXiaoBiao"};
    static const char16_t* const sans[] = {u"黑",
                                           u"雅黑",
                                           u"等线",
                                           u"圆",
                                           u"苹方",
                                           u"Hei",
                                           u"YaHei",
                                           u"DengXian",
                                           u"PingFang",
                                           u"Hiragino Sans GB",
                                           u"Source Han Sans",
                                           u"Noto Sans SC",
                                           u"Noto Sans CJK",
                                           u"JhengHei",
                                           u"YouYuan",
                                           u"Xihei"};
    const bool chinese = hasCjk(family);
    // Keys match anywhere in the name and case is ignored, so "FangSong_GB2312" meets "Song". The
    // serif list is searched first, so a name with keys of both lists gets the serif family.
    for (const char16_t* key : serif) {
        const QString k = QString::fromUtf16(key);
        if (family.contains(k, Qt::CaseInsensitive) && (chinese || !hasCjk(k)))
            return kSerifCjk;
    }
    for (const char16_t* key : sans) {
        const QString k = QString::fromUtf16(key);
        if (family.contains(k, Qt::CaseInsensitive))
            return kSansCjk;
    }
    // A name in CJK characters that met no key, such as "华文彩云", still gets the sans family. A
    // Latin name without a key comes back empty, which tells one() to ask the font system.
    return chinese ? kSansCjk : QString();
}

QStringList familiesOf(const QTextCharFormat& f, const QFont& fallback)
{
    // The family list wins over the older single-name property, and the fallback font serves when
    // the format has neither, so the result has at least one entry.
    QStringList families = f.fontFamilies().toStringList();
    if (families.isEmpty() && f.hasProperty(QTextFormat::FontFamily))
        families << f.stringProperty(QTextFormat::FontFamily);
    if (families.isEmpty())
        families = fallback.families().isEmpty() ? QStringList{fallback.family()} : fallback.families();
    return families;
}

} // namespace

QStringList FamilyMap::map(const QStringList& families)
{
    QStringList out;
    for (const QString& family : families) {
        const QString mapped = one(family);
        // Two missing typefaces may map to the same family, which is then listed once, at its
        // first place: "黑体" and "微软雅黑", neither installed, leave the single entry "Noto Sans CJK
        // SC".
        if (!mapped.isEmpty() && !out.contains(mapped))
            out << mapped;
    }
    // If a name above already mapped to the sans family, it keeps that place and is not moved to
    // the end.
    if (!out.contains(kSansCjk))
        out << kSansCjk;
    return out;
}

QStringList FamilyMap::used() const
{
    // map() can append the sans family without going through one(), so the cache may lack it. The
    // others follow in the hash's order, which is not fixed.
    QStringList out{kSansCjk};
    for (const QString& f : cache_)
        if (!out.contains(f))
            out << f;
    return out;
}

QString FamilyMap::one(const QString& family)
{
    const auto it = cache_.constFind(family);
    if (it != cache_.constEnd())
        return *it;
    QString mapped = family;
    if (!QFontDatabase::hasFamily(family)) {
        mapped = chineseStandIn(family);
        if (mapped.isEmpty())
            mapped = QFontInfo(QFont(family)).family();
    }
    // Installed names are stored too, so used() reports them and the font database is asked once
    // per spelling.
    cache_.insert(family, mapped);
    return mapped;
}

void mapFonts(QTextDocument& doc, FamilyMap& map)
{
    QFont base = doc.defaultFont();
    // The empty format makes familiesOf fall through to the base font's own families.
    base.setFamilies(map.map(familiesOf(QTextCharFormat(), base)));
    doc.setDefaultFont(base);

    struct Change {
        int from;
        int length;
        QTextCharFormat format;
    };
    // Gathered first and applied after the walk, because setting formats can split or merge the
    // fragments being iterated. The stored positions stay good, since a format change neither adds
    // nor removes characters.
    QList<Change> changes;
    QHash<QStringList, QStringList> seen;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            if (!f.hasProperty(QTextFormat::FontFamilies) && !f.hasProperty(QTextFormat::FontFamily))
                continue; // the document's default, mapped above
            const QStringList families = familiesOf(f, base);
            auto known = seen.constFind(families);
            if (known == seen.constEnd())
                known = seen.insert(families, map.map(families));
            if (*known == families)
                continue;
            // Changed in a copy of the run's full format, because setCharFormat below replaces the
            // whole format and would otherwise lose size, weight or colour.
            f.setFontFamilies(*known);
            changes.append({fragment.position(), fragment.length(), f});
        }
    }
    QTextCursor cursor(&doc);
    // One edit block, or every change would lay its whole paragraph out again.
    cursor.beginEditBlock();
    for (const Change& c : changes) {
        cursor.setPosition(c.from);
        cursor.setPosition(c.from + c.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    cursor.endEditBlock();
}

} // namespace OfficeCore::pdfwriting
