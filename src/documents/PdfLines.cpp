#include "documents/PdfLines.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace OfficeCore {
namespace {

// Distances in ems of the larger font of the two characters or runs measured.
constexpr double kCellGap = 0.5; // a reader's line is cut into runs, which a tab separates (at least)
constexpr double kWordGap = 0.2; // characters or runs are separated by a blank
constexpr double kGutter = 1.0;  // the least gap between columns
// The share of the height that two boxes must have in common to stand on one line: of the smaller
// for two characters of a run (a superscript stays), of the larger for two runs (a line turned on its
// side does not gather the lines it crosses).
constexpr double kSameLine = 0.5;
// A gutter splits a stretch of lines into columns when each side is at least this share of the text's
// width on at least kColumnRows lines: the cells of a table are narrower, the lines of a column wider.
constexpr double kColumnShare = 0.3;
constexpr int kColumnRows = 3;
constexpr int kColumnDepth = 4;
// How many of the latest lines a run may still join: a run that breaks in between (a tall one, turned
// on its side) does not cut a line in two.
constexpr int kOpenLines = 3;

bool isBlank(QChar c)
{
    return c == u' ' || c == QChar::Nbsp || c == u'\t';
}

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

double shared(const QRectF& a, const QRectF& b)
{
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
}

// A character as the reader placed it: its code units, its box, its font size and the reader's line.
struct Glyph {
    qsizetype from = 0;
    qsizetype to = 0;
    QRectF box;
    double em = 0;
    int line = 0;
    double cell = 0; // the least gap after which text stands apart as cells
};

// Characters of one reader's line that stand together, as glyph indexes first…last.
struct Run {
    int first = 0;
    int last = 0;
    QRectF box;
    double em = 0;
    double cell = 0;
};

// Runs that share a line, left to right.
struct Line {
    QList<int> runs;
    QRectF box;
};

class Arranger {
public:
    Arranger(const StyledText& page, const QList<QRectF>& boxes) : page_(page), boxes_(boxes) {}
    StyledText arrange();

private:
    void findGlyphs();
    void measureFonts();
    void findRuns();
    QList<Line> findLines() const;
    std::optional<std::pair<double, double>> gutterOf(const Line& line, double left, double width) const;
    void order(const QList<Line>& lines, QList<Line>& out, int depth) const;
    void write(const Line& line);
    void writeRun(const Run& run);
    void copy(qsizetype from, qsizetype to);
    void separate(const char16_t* separator, qsizetype after);

    const StyledText& page_;
    const QList<QRectF>& boxes_;
    QList<Glyph> glyphs_;
    QList<Run> runs_;
    StyledText out_;
};

void Arranger::findGlyphs()
{
    const QString& t = page_.text;
    int line = 0;
    qsizetype pending = -1; // units that stand nowhere, waiting for a character of their line
    // Units that stand nowhere and have no character on their line stand where the text stood last.
    const auto placePending = [&](qsizetype end) {
        if (pending >= 0) {
            const Glyph last = glyphs_.isEmpty() ? Glyph{} : glyphs_.constLast();
            glyphs_.append({pending, end, last.box, last.em, line});
        }
        pending = -1;
    };
    for (qsizetype i = 0; i < t.size();) {
        const QChar c = t.at(i);
        if (isBreak(c)) {
            placePending(i);
            i += c == u'\r' && i + 1 < t.size() && t.at(i + 1) == u'\n' ? 2 : 1;
            ++line;
            continue;
        }
        const qsizetype n = c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QRectF& box = boxes_[i];
        if (isBlank(c)) {
            i += n;
            continue;
        }
        if (box.height() <= 0) {
            // A mark the reader gave no place: it belongs to the character before it, or after it.
            if (!glyphs_.isEmpty() && glyphs_.constLast().line == line)
                glyphs_.last().to = i + n;
            else if (pending < 0)
                pending = i;
            i += n;
            continue;
        }
        const int format = page_.formatOf[size_t(i)];
        const double size =
            format < 0 || format >= page_.formats.size() ? 0 : page_.formats[format].fontPointSize();
        glyphs_.append({pending >= 0 ? pending : i, i + n, box, size > 0 ? size : box.height(), line});
        pending = -1;
        i += n;
    }
    placePending(t.size());
}

// A typewriter face, whose characters all take one width, sets its words as far apart as its
// characters are wide: its text stands apart as cells only beyond one and a half characters.
void Arranger::measureFonts()
{
    // Letters only: most faces set their digits in one width, a table of figures in them included.
    QHash<int, QHash<char16_t, double>> widths; // by format, of each Latin letter
    for (const Glyph& glyph : glyphs_) {
        const QChar c = page_.text.at(glyph.to - 1);
        if (glyph.to - glyph.from == 1 && c.unicode() < 0x2E80 && c.isLetter() && glyph.box.width() > 0)
            widths[page_.formatOf[size_t(glyph.from)]].insert(c.unicode(), glyph.box.width());
    }
    QHash<int, double> typewriter;
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it) {
        if (it->size() < 4)
            continue;
        const auto [least, most] = std::minmax_element(it->constBegin(), it->constEnd());
        if (*most <= 1.05 * *least)
            typewriter.insert(it.key(), *most);
    }
    for (Glyph& glyph : glyphs_)
        glyph.cell =
            std::max(kCellGap * glyph.em, 1.5 * typewriter.value(page_.formatOf[size_t(glyph.from)]));
}

void Arranger::findRuns()
{
    for (int g = 0; g < glyphs_.size(); ++g) {
        const Glyph& glyph = glyphs_[g];
        if (!runs_.isEmpty()) {
            Run& run = runs_.last();
            const Glyph& before = glyphs_[run.last];
            const double cell = std::max(before.cell, glyph.cell);
            const bool together = before.line == glyph.line &&
                                  glyph.box.left() - before.box.right() <= cell &&
                                  before.box.left() - glyph.box.right() <= cell &&
                                  shared(before.box, glyph.box) >=
                                      kSameLine * std::min(before.box.height(), glyph.box.height());
            if (together) {
                run.last = g;
                run.box = run.box.united(glyph.box);
                run.em = std::max(run.em, glyph.em);
                run.cell = std::max(run.cell, glyph.cell);
                continue;
            }
        }
        runs_.append({g, g, glyph.box, glyph.em, glyph.cell});
    }
}

QList<Line> Arranger::findLines() const
{
    QList<int> byHeight(runs_.size());
    std::iota(byHeight.begin(), byHeight.end(), 0);
    std::stable_sort(byHeight.begin(), byHeight.end(),
                     [&](int a, int b) { return runs_[a].box.center().y() < runs_[b].box.center().y(); });
    // Each line is measured against its first run: chains of runs that each touch the next do not
    // make one line out of several.
    QList<Line> lines;
    QList<QRectF> firsts;
    for (const int r : byHeight) {
        const QRectF& box = runs_[r].box;
        qsizetype into = -1;
        for (qsizetype k = lines.size() - 1; k >= 0 && k >= lines.size() - kOpenLines && into < 0; --k) {
            if (shared(firsts[k], box) >= kSameLine * std::max(firsts[k].height(), box.height()))
                into = k;
        }
        if (into < 0) {
            lines.append({{r}, box});
            firsts.append(box);
        } else {
            lines[into].runs.append(r);
            lines[into].box = lines[into].box.united(box);
        }
    }
    for (Line& line : lines) {
        std::stable_sort(line.runs.begin(), line.runs.end(),
                         [&](int a, int b) { return runs_[a].box.left() < runs_[b].box.left(); });
    }
    return lines;
}

// Where a line's runs leave a gap of more than an em with at least kColumnShare of the text's width on
// each side: the gap, from the left side's right edge to the right side's left edge.
std::optional<std::pair<double, double>> Arranger::gutterOf(const Line& line, double left, double width) const
{
    double reach = -1e300;
    for (qsizetype k = 0; k + 1 < line.runs.size(); ++k) {
        const Run& run = runs_[line.runs[k]];
        const Run& next = runs_[line.runs[k + 1]];
        reach = std::max(reach, run.box.right());
        if (next.box.left() - reach > kGutter * std::max(run.em, next.em) &&
            reach - left >= kColumnShare * width &&
            line.box.right() - next.box.left() >= kColumnShare * width)
            return std::pair{reach, next.box.left()};
    }
    return std::nullopt;
}

// Puts lines in reading order: from the top down, and the columns of a stretch set in columns one
// after the other.
void Arranger::order(const QList<Line>& lines, QList<Line>& out, int depth) const
{
    double left = 1e300;
    double right = -1e300;
    for (const Line& line : lines) {
        left = std::min(left, line.box.left());
        right = std::max(right, line.box.right());
    }
    const double width = right - left;
    for (qsizetype k = 0; k < lines.size();) {
        const auto gutter = depth < kColumnDepth ? gutterOf(lines[k], left, width) : std::nullopt;
        if (!gutter) {
            out.append(lines[k++]);
            continue;
        }
        // The stretch goes on while its runs leave an em of the gutter free, which narrows to that.
        auto [from, to] = *gutter;
        int sided = 0;
        qsizetype end = k;
        for (; end < lines.size(); ++end) {
            double narrowedFrom = from;
            double narrowedTo = to;
            bool leftSide = false;
            bool rightSide = false;
            double em = 0;
            for (const int r : lines[end].runs) {
                const QRectF& box = runs_[r].box;
                em = std::max(em, runs_[r].em);
                if (box.center().x() < (from + to) / 2) {
                    narrowedFrom = std::max(narrowedFrom, box.right());
                    leftSide = true;
                } else {
                    narrowedTo = std::min(narrowedTo, box.left());
                    rightSide = true;
                }
            }
            if (narrowedTo - narrowedFrom < kGutter * em)
                break;
            from = narrowedFrom;
            to = narrowedTo;
            sided += leftSide && rightSide;
        }
        if (sided < kColumnRows) {
            out.append(lines[k++]);
            continue;
        }
        QList<Line> sides[2];
        for (qsizetype j = k; j < end; ++j) {
            Line parts[2];
            for (const int r : lines[j].runs) {
                Line& part = parts[runs_[r].box.center().x() < (from + to) / 2 ? 0 : 1];
                part.runs.append(r);
                part.box = part.box.united(runs_[r].box);
            }
            for (int s = 0; s < 2; ++s) {
                if (!parts[s].runs.isEmpty())
                    sides[s].append(parts[s]);
            }
        }
        for (const QList<Line>& side : sides) {
            order(side, out, depth + 1);
        }
        k = end;
    }
}

void Arranger::copy(qsizetype from, qsizetype to)
{
    out_.text.append(QStringView(page_.text).mid(from, to - from));
    out_.formatOf.insert(out_.formatOf.end(), page_.formatOf.begin() + from, page_.formatOf.begin() + to);
}

// A separator in the format of the code unit before it.
void Arranger::separate(const char16_t* separator, qsizetype after)
{
    out_.append(QStringView(separator), page_.formatOf[size_t(after)]);
}

void Arranger::writeRun(const Run& run)
{
    for (int g = run.first; g <= run.last; ++g) {
        const Glyph& glyph = glyphs_[g];
        if (g > run.first) {
            const Glyph& before = glyphs_[g - 1];
            if (glyph.from > before.to)
                copy(before.to, glyph.from); // the reader's own blanks
            else if (glyph.box.left() - before.box.right() > kWordGap * std::max(before.em, glyph.em))
                separate(u" ", before.to - 1);
        }
        copy(glyph.from, glyph.to);
    }
}

void Arranger::write(const Line& line)
{
    const Run* before = nullptr;
    for (const int r : line.runs) {
        const Run& run = runs_[r];
        if (before) {
            const double gap = run.box.left() - before->box.right();
            const double em = std::max(before->em, run.em);
            const qsizetype after = glyphs_[before->last].to - 1;
            // Runs the reader found in different places (a table's cells are blocks of their own) are
            // cells as soon as they stand apart; runs of one line of the reader, only when they stand
            // further apart than words do.
            const bool cells = glyphs_[before->last].line != glyphs_[run.first].line;
            if (gap > std::max(before->cell, run.cell) || (cells && gap > kWordGap * em))
                separate(u"\t", after);
            else if (gap > kWordGap * em)
                separate(u" ", after);
        }
        writeRun(run);
        before = &run;
    }
}

StyledText Arranger::arrange()
{
    out_.formats = page_.formats;
    findGlyphs();
    measureFonts();
    findRuns();
    QList<Line> lines;
    order(findLines(), lines, 0);
    QList<qsizetype> breaks;
    for (const Line& line : lines) {
        if (!out_.text.isEmpty()) {
            breaks.append(out_.text.size());
            out_.append(u"\n", -1);
        }
        write(line);
    }
    // Breaks before lines set apart: further below the line before than the page's lines usually are.
    QList<double> gaps;
    for (qsizetype k = 0; k + 1 < lines.size(); ++k)
        gaps.append(lines[k + 1].box.top() - lines[k].box.bottom());
    if (gaps.isEmpty())
        return out_;
    QList<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double usual = sorted[(sorted.size() - 1) / 2];
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        if (gaps[k] > usual + 0.5 * std::min(lines[k].box.height(), lines[k + 1].box.height()))
            out_.keptBreaks.insert(breaks[k]);
    }
    return out_;
}

} // namespace

StyledText arrangeByPosition(const StyledText& page, const QList<QRectF>& boxes)
{
    if (boxes.size() != page.text.size() || page.formatOf.size() != size_t(page.text.size()))
        return page;
    return Arranger(page, boxes).arrange();
}

} // namespace OfficeCore
