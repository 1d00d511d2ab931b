#pragma once

#include <array>
#include <map>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <vector>

namespace platform {

// Where the pictures of a document are drawn, and how large: follows each page's content through the
// transformations it applies and into everything it draws that can show a picture (form XObjects,
// tiling patterns, soft-mask groups) and into the appearances of the page's annotations, and notes for
// every picture XObject the largest size at which one of its pixels ends up on a page, in points (a
// /UserUnit page's units count at their true size). A picture shown small needs few of its pixels; one
// shown in several places needs as many as its largest placement.
//
// What cannot be measured is never guessed: a picture that something draws at a size this reader cannot
// follow is noted as unmeasured, and keeps its size. That is every picture within reach of a content stream
// that could not be read to its end (damaged, or past the byte limits below), of a form nested more than 16
// deep or drawn at more than 32 different sizes in the document, of an annotation whose appearance cannot
// be placed, and of a Type 3 font's glyphs.
//
// Content streams are read as they are decoded, never held whole. A stream drawn again at a size it was
// drawn at before is not read again, so the work grows with the size of the content, whatever the nesting.
// What is read for one page, all its content streams and what it draws together, is at most `pageBytes`
// decoded bytes, and all that is read for a document at most `totalBytes` (after that, everything still to
// read is unmeasured). Besides, each page is given the size of its content as a renderer reads it: its
// content streams and everything it draws, each time it is drawn (a form drawn twice counts twice). A page
// whose content passes `pageBytes` that way, or that could not be read within the limits, is over the
// limit: no reader may read it. Uses qpdf objects: one thread.
class PlacementWalk;

class PicturePlacements {
public:
    struct Limits {
        long long pageBytes = 256LL << 20;
        long long totalBytes = 1LL << 30;
    };
    explicit PicturePlacements(Limits limits);
    PicturePlacements();
    ~PicturePlacements();
    PicturePlacements(const PicturePlacements&) = delete;
    PicturePlacements& operator=(const PicturePlacements&) = delete;

    // Inline images of at least this many bytes of data are worth turning into picture XObjects.
    static constexpr long long kInlineImageBytes = 1024;

    struct PageReport {
        bool measured = false; // every use of its pictures was followed to its end
        // Its content as a renderer reads it passes pageBytes, or could not be read within the limits.
        bool overLimit = false;
        // Its content as a renderer reads it, in decoded bytes; -1 when not known (part of it could not be
        // read, not for its size). Past pageBytes when over the limit.
        long long contentBytes = 0;
        bool showsText = false; // a text-showing operator, in its content or in what it draws
        bool showsInlineImages = false;
        std::set<QPDFObjGen> pictures; // the picture XObjects it draws
        // The page itself (for its own content) and the forms it draws whose content shows inline images
        // of kInlineImageBytes or more, each with its content's decoded size.
        std::vector<std::pair<QPDFObjectHandle, long long>> inlineImageOwners;
    };
    // Walks one page and what it draws.
    PageReport measure(QPDFPageObjectHelper& page);

    // Per picture measured, the largest size in points of one of its pixels, over every placement. Pictures
    // that are also drawn somewhere at a size that could not be measured are not among them.
    std::map<QPDFObjGen, double> measuredPictures() const;
    // Pictures drawn somewhere at a size that could not be measured.
    const std::set<QPDFObjGen>& unmeasured() const { return unmeasured_; }

private:
    friend class PlacementWalk;
    struct Walk;
    struct StreamWalks {
        int started = 0;
        std::vector<std::array<double, 4>> sizes; // the transformations it was (or will be) read with
        bool failed = false;
    };
    void run(const Walk& walk, PageReport& report, std::vector<Walk>& pending);
    // Keeps what a stream read without passing a limit costs a reader: its bytes, and what it draws.
    void noteContent(QPDFObjGen owner, long long bytes, bool whole, const PlacementWalk& walk);
    // The bytes a renderer reads for `stream` and all it draws (see PageReport::contentBytes); over the
    // page limit it is the limit plus one.
    long long drawnBytes(QPDFObjGen stream, std::vector<QPDFObjGen>& path);
    void queue(const Walk& walk, PageReport& report, std::vector<Walk>& pending);
    void queueAppearances(QPDFPageObjectHelper& page, double userUnit, PageReport& report,
                          std::vector<Walk>& pending);
    // Notes every picture within reach of `resources` as unmeasured.
    void giveUp(const QPDFObjectHandle& resources);
    void collectPictures(QPDFObjectHandle resources, int depth);

    Limits limits_;
    long long totalRead_ = 0;
    long long pageRead_ = 0; // for the page being measured
    // What a renderer reads: the decoded bytes of each stream (a page's counts all its content streams)
    // whose reading ended within the limits, and how many times each draws the streams it draws.
    std::map<QPDFObjGen, long long> contentBytes_;
    std::map<QPDFObjGen, std::map<QPDFObjGen, long long>> draws_;
    std::map<QPDFObjGen, long long> drawn_; // drawnBytes of the page being measured, found so far
    std::map<QPDFObjGen, double> pixelSizes_;
    std::set<QPDFObjGen> unmeasured_;
    std::map<QPDFObjGen, StreamWalks> streamWalks_;
    std::set<QPDFObjGen> collected_; // resources and streams whose pictures were noted as unmeasured
    std::set<QPDFObjGen> type3Fonts_;
    long long collectSteps_ = 0;
    bool gaveUpAll_ = false; // too much to look through: nothing counts as measured
};

} // namespace platform
