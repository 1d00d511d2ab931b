#include "documents/PdfTextMap.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QTextLayout>
#include <cmath>

namespace OfficeCore {
namespace {

// Characters that the layout sets without a glyph of their own.
bool drawsNoGlyph(QChar c)
{
    return c == u'\t' || c == QChar::ObjectReplacementCharacter || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

qsizetype codeUnitsAt(const QString& text, qsizetype i, qsizetype end)
{
    return text.at(i).isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

// How far a text item may start from the glyph run it is, in points: both come from the same
// positions, rounded differently.
constexpr double kSameStart = 0.5;

} // namespace

TextMapRecorder::TextMapRecorder(QPaintDevice* device) : device_(device) {}

void TextMapRecorder::beginPage(const QList<PlacedLine>& lines)
{
    runs_.clear();
    runsByX_.clear();
    area_ = QRectF();
    for (const PlacedLine& placed : lines)
        noteLine(placed);
}

int TextMapRecorder::faceOf(const QRawFont& font)
{
    if (const auto it = faceOfFont_.constFind(font); it != faceOfFont_.constEnd())
        return *it;
    // The writer keeps one embedded font per font file, whatever size or style it was drawn at; the
    // naming table tells font files apart.
    QByteArray name = font.fontTable("name");
    if (name.isEmpty())
        name = (font.familyName() + u'\n' + font.styleName()).toUtf8();
    int face = faceOfName_.value(name, -1);
    if (face < 0) {
        face = int(faces_.size());
        Face added;
        added.font = font;
        faces_.append(std::move(added));
        faceOfName_.insert(name, face);
    }
    faceOfFont_.insert(font, face);
    return face;
}

void TextMapRecorder::noteLine(const PlacedLine& placed)
{
    const QList<QGlyphRun> runs = placed.line.glyphRuns();
    const QRectF box = placed.line.rect().translated(placed.origin);
    for (const QGlyphRun& run : runs) {
        if (run.glyphIndexes().isEmpty())
            continue;
        Run r{placed.origin + run.positions().constFirst(), box, faceOf(run.rawFont()), run.glyphIndexes()};
        runsByX_.insert(qRound(r.start.x()), int(runs_.size()));
        runs_.append(std::move(r));
    }
    noteUses(placed.line, placed.paragraph, runs);
}

void TextMapRecorder::noteUses(const QTextLine& line, const QString& text, const QList<QGlyphRun>& runs)
{
    const qsizetype from = line.textStart();
    qsizetype to = std::min<qsizetype>(from + line.textLength(), text.size());
    while (to > from && text.at(to - 1).isSpace())
        --to; // blanks that end a line are not drawn
    // Most lines set one glyph per character, left to right: then the glyphs follow the characters.
    qsizetype characters = 0;
    for (qsizetype i = from; i < to; i += codeUnitsAt(text, i, to))
        characters += !drawsNoGlyph(text.at(i));
    qsizetype glyphs = 0;
    bool leftToRight = true;
    for (const QGlyphRun& run : runs) {
        glyphs += run.glyphIndexes().size();
        leftToRight = leftToRight && !run.isRightToLeft();
    }
    if (leftToRight && glyphs == characters) {
        qsizetype i = from;
        for (const QGlyphRun& run : runs) {
            Face& face = faces_[faceOf(run.rawFont())];
            for (const quint32 glyph : run.glyphIndexes()) {
                while (drawsNoGlyph(text.at(i)))
                    ++i;
                const qsizetype n = codeUnitsAt(text, i, to);
                ++face.uses[glyph][text.mid(i, n)];
                i += n;
            }
        }
        return;
    }
    // Asking character by character costs a shaping of the line each; a line of glyphs met before
    // (their texts known) is left alone.
    bool known = true;
    for (const QGlyphRun& run : runs) {
        const Face& face = faces_.at(faceOf(run.rawFont()));
        for (const quint32 glyph : run.glyphIndexes())
            known = known && face.uses.contains(glyph);
    }
    if (known)
        return;
    // Otherwise ask the layout character by character: the characters of a ligature share its glyph,
    // a character of several glyphs (a base and its marks) is told by the first.
    struct Placed {
        int face;
        quint32 glyph;
        QPointF at;
        bool operator==(const Placed&) const = default;
    };
    QString cluster;
    QList<Placed> clusterGlyphs;
    const auto flush = [&] {
        if (!clusterGlyphs.isEmpty())
            ++faces_[clusterGlyphs.constFirst().face].uses[clusterGlyphs.constFirst().glyph][cluster];
    };
    for (qsizetype i = from; i < to;) {
        const qsizetype n = codeUnitsAt(text, i, to);
        QList<Placed> placed;
        for (const QGlyphRun& run : line.glyphRuns(int(i), int(n))) {
            const int face = faceOf(run.rawFont());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size(); ++g)
                placed.append({face, indexes.at(g), positions.value(g)});
        }
        if (!placed.isEmpty() && placed == clusterGlyphs) {
            cluster += text.mid(i, n);
        } else {
            flush();
            cluster = text.mid(i, n);
            clusterGlyphs = std::move(placed);
        }
        i += n;
    }
    flush();
}

bool TextMapRecorder::admit(QPointF origin, const QTextItem& item)
{
    int best = -1;
    double bestDistance = 0;
    const int column = qRound(origin.x());
    for (int x = column - 1; x <= column + 1; ++x) {
        for (auto it = runsByX_.constFind(x); it != runsByX_.constEnd() && it.key() == x; ++it) {
            const Run& run = runs_.at(*it);
            // A raised or lowered run (superscript, subscript) starts off the baseline, inside its line.
            // Only lines of the part being drawn count: the body's drawing lets the first line of the
            // next page through at its foot, where it may fall on a line of the footer.
            if (run.used || std::abs(run.start.x() - origin.x()) > kSameStart ||
                origin.y() < run.line.top() || origin.y() > run.line.bottom() ||
                run.line.bottom() <= area_.top() || run.line.top() >= area_.bottom())
                continue;
            const double distance = std::abs(run.start.y() - origin.y());
            if (best < 0 || distance < bestDistance) {
                best = *it;
                bestDistance = distance;
            }
        }
    }
    if (best >= 0) {
        runs_[best].used = true;
        noteDrawn(runs_.at(best).face, runs_.at(best).glyphs);
        return true;
    }
    if (area_.contains(origin)) {
        noteReshaped(item);
        return true;
    }
    return false;
}

void TextMapRecorder::noteDrawn(int face, const QList<quint32>& glyphs)
{
    Face& f = faces_[face];
    if (!f.drawn) {
        f.drawn = true;
        drawOrder_.append(face);
    }
    for (const quint32 glyph : glyphs) {
        if (!f.numbers.contains(glyph)) {
            f.numbers.insert(glyph, int(f.order.size()));
            f.order.append(glyph);
        }
    }
}

void TextMapRecorder::noteReshaped(const QTextItem& item)
{
    const QString text = item.text();
    QTextLayout layout(text, item.font(), device_);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    const QList<QGlyphRun> runs = line.glyphRuns();
    for (const QGlyphRun& run : runs)
        noteDrawn(faceOf(run.rawFont()), run.glyphIndexes());
    noteUses(line, text, runs);
}

QList<DrawnFont> TextMapRecorder::fonts() const
{
    QList<DrawnFont> out;
    for (const int index : drawOrder_) {
        const Face& face = faces_.at(index);
        DrawnFont font{face.font, face.order, {}};
        for (auto it = face.uses.constBegin(); it != face.uses.constEnd(); ++it) {
            // The empty glyph stands in for every character the face lacks: it tells one of them
            // only when it stood for no other.
            if (it.key() == 0 && it->size() > 1)
                continue;
            QString best;
            int most = 0;
            for (auto use = it->constBegin(); use != it->constEnd(); ++use) {
                if (use.value() > most || (use.value() == most && use.key() < best)) {
                    best = use.key();
                    most = use.value();
                }
            }
            font.text.insert(it.key(), best);
        }
        out.append(std::move(font));
    }
    return out;
}

} // namespace OfficeCore
