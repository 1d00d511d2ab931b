#pragma once

#include "documents/PdfPageDevice.h"

#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QTextLine>

class QPaintDevice;

// What the text of a written PDF stands for, taken from the layout rather than from the fonts'
// character tables: a font draws several characters with one glyph (户 and 戶, 行 and the radical ⾏)
// and draws some characters with glyphs no character table leads to (digits after Latin words in a
// CJK face, ligatures), so a text map built from the tables gives other characters or none.
namespace OfficeCore {

// One laid-out line to be drawn on the current page: the line, the text of its paragraph, and where
// its layout's origin lies on the page (device coordinates, points from the top-left corner).
struct PlacedLine {
    QTextLine line;
    QString paragraph;
    QPointF origin;
};

// A typeface as the PDF writer embeds it: its glyphs numbered in the order the writer first drew
// them (glyph 0 first), and the text each glyph stood for where it was drawn. Where the layout drew
// one glyph for different texts, the text it stood for most often; the empty glyph that stands in for
// missing characters has a text only when it stood for one text alone.
struct DrawnFont {
    QRawFont font;
    QList<quint32> glyphs;
    QHash<quint32, QString> text;
};

// The gate of a PdfPageDevice while the pages of a layout are drawn through it: it lets through the
// text of the lines placed on the current page, refuses text of other pages' lines, and notes every
// glyph it lets through. Text that belongs to no placed line (a list's numbers) passes when it starts
// inside the area being drawn; its glyphs are found by shaping its characters again. Runs on the
// drawing thread.
class TextMapRecorder final : public TextGate {
public:
    // `device` is the layout's paint device, for shaping.
    explicit TextMapRecorder(QPaintDevice* device);

    // Starts a page with the lines drawn on it.
    void beginPage(const QList<PlacedLine>& lines);
    // The area of the page being drawn now (the body, a header, a frame), whose other text belongs
    // to it; text of the body that the drawing lets stray into a header's area does not.
    void setArea(const QRectF& area) { area_ = area; }
    bool admit(QPointF origin, const QTextItem& item) override;

    // The typefaces in the order the writer first drew them.
    QList<DrawnFont> fonts() const;

private:
    struct Face {
        QRawFont font;
        QList<quint32> order{0};
        QHash<quint32, int> numbers{{0, 0}};
        QHash<quint32, QHash<QString, int>> uses;
        bool drawn = false;
    };
    struct Run {
        QPointF start;
        QRectF line;
        int face = 0;
        QList<quint32> glyphs;
        bool used = false;
    };

    int faceOf(const QRawFont& font);
    void noteLine(const PlacedLine& placed);
    void noteUses(const QTextLine& line, const QString& text, const QList<QGlyphRun>& runs);
    void noteDrawn(int face, const QList<quint32>& glyphs);
    void noteReshaped(const QTextItem& item);

    QPaintDevice* device_;
    QList<Face> faces_;
    QList<int> drawOrder_;
    QHash<QRawFont, int> faceOfFont_;
    QHash<QByteArray, int> faceOfName_;
    QList<Run> runs_;
    QMultiHash<int, int> runsByX_;
    QRectF area_;
};

} // namespace OfficeCore
