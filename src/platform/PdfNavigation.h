#pragma once

#include <functional>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <string>
#include <vector>

namespace platform {

// Carries what lets a reader find their way around a document from the documents its pages were copied
// from into the new one: the outline (bookmarks), named destinations, links between pages, page labels
// and optional content (layers, their definitions and which are shown).
//
// Only what points into the new document survives: an outline entry whose page was left out goes (its
// entries below it move up to its place, under an entry without a target when it had some), as do
// named destinations of pages left out and links to them. A page copied twice is the target of the
// first copy. Where several documents give the same destination name, the later ones get a new name
// and their own links and entries follow it. Page labels continue as each source numbered its pages; once
// any source has labels, a page its source gives no label (a source without labels, say) is numbered in
// decimals by its place in the new document, as a reader numbers pages without labels. The layers of
// every source are declared, with their order, their groups and whether they start hidden.
//
// Uses qpdf objects: one thread.
class PdfNavigation {
public:
    // Whether an indirect object of a source can be copied into the new document (see CopyDepth).
    using CanCopy = std::function<bool(QPDFObjectHandle)>;
    PdfNavigation(QPDF& out, CanCopy canCopy);
    ~PdfNavigation();
    PdfNavigation(const PdfNavigation&) = delete;
    PdfNavigation& operator=(const PdfNavigation&) = delete;

    // Must run on a source before any of its pages is copied: its destinations then name their pages by
    // number, so copying a page does not drag the pages its links point to into the new document. The
    // source is changed in memory only.
    static void prepareSource(QPDF& source, const std::vector<QPDFPageObjectHelper>& pages);
    // Page `index` of `source` (prepared) was copied as `copy`, the next page of the new document.
    void pageCopied(QPDF& source, int index, QPDFObjectHandle copy);
    // Writes the outline, the destinations, the labels and the layers, and points the links of the copied
    // pages at their targets in the new document. Once; the sources must still be open.
    void finish();

private:
    struct Source;
    // An object of a source, in the new document; null where it cannot be copied.
    QPDFObjectHandle copy(QPDFObjectHandle foreign, int depth = 0);
    Source& sourceOf(QPDF& pdf);
    void collectNames(Source& source);
    void fixLinks(Source& source, QPDFObjectHandle page);
    bool resolveDest(Source& source, const QPDFObjectHandle& dest);
    QPDFObjectHandle targetOf(Source& source, QPDFObjectHandle dest, bool inPlace);
    QPDFObjectHandle copyOutline(Source& source, QPDFObjectHandle item, int depth,
                                 std::set<QPDFObjGen>& seen);
    void writeOutlines();
    void writeNames();
    void writeLabels();
    struct Layers;
    void gatherLayers(Source& source, Layers& layers);
    void writeLayers();

    QPDF& out_;
    CanCopy canCopy_;
    std::vector<std::unique_ptr<Source>> sources_; // in the order their first page was copied
    struct Copied {
        Source* source;
        int index;
        QPDFObjectHandle page;
    };
    std::vector<Copied> copied_;
    std::map<std::string, QPDFObjectHandle> stringNames_; // destination names of the new document's tree
    std::map<std::string, QPDFObjectHandle> nameNames_;   // those of its /Dests dictionary
    bool finished_ = false;
};

} // namespace platform
