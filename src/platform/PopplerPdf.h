#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

namespace platform {

// A PDF document as poppler reads it: page sizes, pages drawn into pictures, and page text with its
// fonts. Sizes are in points of the page as a viewer shows it (its visible box, with the page's own
// rotation applied). One instance belongs to one thread at a time. Poppler lives in the document
// libraries' module (DocLibs.h): open() reaches it, the documents are its own.
class PopplerPdf {
public:
    virtual ~PopplerPdf() = default;
    PopplerPdf(const PopplerPdf&) = delete;
    PopplerPdf& operator=(const PopplerPdf&) = delete;

    enum class OpenStatus { Opened, Unreadable, Locked };
    struct Opened {
        std::unique_ptr<PopplerPdf> document;
        OpenStatus status = OpenStatus::Unreadable;
    };
    // Opens a file without a password; a file that needs one reports Locked.
    static Opened open(const QString& path);

    virtual int pageCount() const = 0;
    // The page's size in points; an empty size when the page cannot be read.
    virtual QSizeF pageSize(int index) const = 0;

    struct Rendered {
        QImage image;          // null when nothing was drawn
        bool tooLarge = false; // the picture would have more pixels than allowed
    };
    // Draws page `index` on opaque white at `scale` pixels per point. The picture is the page size
    // times the scale, each side truncated to whole pixels. Gives no picture when a side is under one
    // pixel or the page cannot be read, and no picture with tooLarge set when the picture would pass
    // `maxPixels` or 32767 pixels on a side. The image is Format_RGB32.
    virtual Rendered render(int index, double scale, qint64 maxPixels) const = 0;

    // The page's text in reading order, lines separated by line feeds; empty when it has none.
    virtual QString text(int index) const = 0;

    struct TextRun {
        qsizetype start = 0; // in UTF-16 code units of the page text
        qsizetype length = 0;
        QString fontName; // as the PDF names it, without a subset prefix ("Helvetica-Bold")
        double pointSize = 0;
        bool underlined = false;
        QColor color;
    };
    struct StyledText {
        QString text;
        QList<TextRun> runs; // in text order, not overlapping; parts of the text may have none
        // Where each UTF-16 code unit of the text stands on the page, in points from the page's
        // top-left corner (both units of a surrogate pair share one box; a line feed has the box of
        // the end of its line). Empty when poppler gives no layout.
        QList<QRectF> boxes;
    };
    // The page's text with the font of each stretch and the place of each character.
    virtual StyledText styledText(int index) const = 0;

protected:
    PopplerPdf() = default;
};

} // namespace platform
