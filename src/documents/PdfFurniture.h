#pragma once

#include "documents/PageFields.h"
#include "documents/PageFurniture.h"
#include "documents/PdfPageLines.h"

#include <QList>
#include <QSizeF>
#include <memory>
#include <vector>

class QPaintDevice;
class QTextDocument;

namespace OfficeCore::pdfwriting {

class FamilyMap;

// Headers and footers: each drawn half a margin off the page's top or bottom edge, at most a quarter
// of the page high. The body keeps its margins, or keeps a quarter margin off the tallest header and
// footer where they reach further in. A page takes the furniture of the section its first line
// belongs to. Runs on the writer's thread.
class Furniture {
public:
    // Lays out every header and footer of `body` that shows anything at `width`, measured on `device`,
    // with its families mapped through `fonts`.
    Furniture(const QTextDocument& body, QPaintDevice* device, FamilyMap& fonts, double width, QSizeF page,
              double margin);

    // Takes the sections' starts anew, after edits of the body.
    void settle(const QTextDocument& body) { sections_ = sections(body); }

    // Every header and footer that is drawn.
    const QList<QTextDocument*>& stories() const { return stories_; }

    double bodyTop(double margin) const;
    double bodyBottom(double margin) const;

    // The section that holds a position of the body; -1 before the first with furniture.
    int sectionAt(int position) const;

    // A header or footer with where its top lies on the page.
    struct Placed {
        const QTextDocument* doc = nullptr;
        double top = 0;
    };
    // The header and footer of page `page` (1-based) of section `section`; no document where the
    // page has none.
    Placed headerOf(int section, int page, bool first) const;
    Placed footerOf(int section, int page, bool first) const;

    // The part of a header or footer that is drawn.
    double cap() const { return cap_; }

    // How the pages are numbered, given the section of each page.
    QList<NumberedPage> number(const QList<int>& sectionOf) const;

    // Writes the numbers of a page into the fields of every header and footer and of their frames.
    void fillFields(const PageNumbers& numbers) const;

private:
    // Whether a header or footer shows anything: text, or frames of its own.
    static bool shows(const QTextDocument* story) { return story && hasText(*story); }

    QList<SectionFurniture> sections_;
    QList<QTextDocument*> stories_;
    std::vector<std::unique_ptr<Laidout>> laidout_;
    double edge_;
    double cap_;
    QSizeF page_;
    double headerHeight_ = 0;
    double footerHeight_ = 0;
};

// The numbers of every page: each page belongs to the section of the body text it begins with (the
// one before where it has none).
QList<NumberedPage> numberedPages(const Pages& lines, const Furniture& furniture);

} // namespace OfficeCore::pdfwriting
