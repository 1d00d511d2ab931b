#pragma once

#include "documents/NumberFormat.h"

#include <QList>
#include <QTextCharFormat>
#include <QTextDocument>
#include <functional>
#include <optional>

// Fields whose text only the page can tell: the number of the page a field stands on, the number of
// pages of the document and of the page's section. A reader writes such a field as a run of
// characters whose format names it (its text meanwhile the value the file kept, else "1"); the paged
// PDF writer puts the true numbers in, page by page, before it draws.
namespace OfficeCore {

struct PageField {
    enum class Kind { Page, Pages, SectionPages };
    Kind kind = Kind::Page;
    // How the number is written; none: a page's number as its section numbers its pages, a count in
    // Arabic figures.
    std::optional<NumberFormat> format;
};

// The page field a Word field instruction stands for ("PAGE", "NUMPAGES \* ROMAN", "SECTIONPAGES
// \* CHINESENUM3 \* MERGEFORMAT"), or nothing for any other field. Shared by the readers of the
// formats that write Word's fields: DOCX, Word XML, RTF and the binary Word document.
std::optional<PageField> pageFieldOf(QStringView instruction);

// A character format that shows `field`: `base` with the field named on it. Every call marks a field
// of its own, so neighbouring fields never run into one.
QTextCharFormat fieldFormat(QTextCharFormat base, const PageField& field);
// The field a format shows, or nothing.
std::optional<PageField> fieldOf(const QTextFormat& format);

// The numbers that one page shows.
struct PageNumbers {
    int number = 1;                              // as its section counts
    NumberFormat format = NumberFormat::Decimal; // of its section's page numbers
    int pages = 1;                               // of the document
    int sectionPages = 1;                        // of its section
};

// The text a field shows on a page of these numbers.
QString fieldText(const PageField& field, const PageNumbers& numbers);

// Whether `doc` holds fields.
bool hasFields(const QTextDocument& doc);
// Writes each field of `doc` as it shows on the page whose numbers `numbersAt` gives for the field's
// position. True when any text changed; the document lays its changed paragraphs out again.
bool fillFields(QTextDocument& doc, const std::function<PageNumbers(int position)>& numbersAt);
// The same where every field stands on one page.
bool fillFields(QTextDocument& doc, const PageNumbers& numbers);

// How a document's sections number their pages (PageFurniture.h): one entry per page with the
// page's section (-1 before the first), whether it begins that section, and its numbers.
struct NumberedPage {
    int section = -1;
    bool firstOfSection = false;
    PageNumbers numbers;
};
// `sectionOf` gives each page's section (pages in order); `restartAt` a section's first page number
// where it counts anew, and `formatOf` its numbers' format.
QList<NumberedPage> numberPages(const QList<int>& sectionOf,
                                const std::function<std::optional<int>(int section)>& restartAt,
                                const std::function<NumberFormat(int section)>& formatOf);

// Writes each field of a document laid out on pages `pageHeight` points high as it shows on the page
// it lies on, whose numbers `pages` gives. True when any text changed.
bool fillPagedFields(QTextDocument& doc, double pageHeight, const QList<NumberedPage>& pages);

} // namespace OfficeCore
