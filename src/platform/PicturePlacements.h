#pragma once

#include <array>
#include <map>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <vector>

namespace platform {

// Where the pictures of a document are drawn, and how large: follows each page's content through the
// transformations it applies and into the form XObjects it draws, and notes for every picture XObject
// the largest size at which one of its pixels ends up on a page, in points. A picture shown small needs
// few of its pixels; one shown in several places needs as many as its largest placement.
//
// A form drawn again at a size it was drawn at before is not walked again. The walk is bounded: forms
// nested more than 16 deep, forms that draw themselves, and a form walked more than 32 times in the whole
// document end the walk of that page, which then counts as not measured. So the work grows with the size
// of the content, whatever the nesting. Uses qpdf objects: one thread.
class PicturePlacements {
public:
    // Walks one page. False when the page's content could not be followed to its end (damaged, or past
    // the bounds above); what it drew before that is noted all the same.
    bool measure(QPDFPageObjectHelper& page);
    // Per picture, the largest size in points of one of its pixels, over every placement measured.
    const std::map<QPDFObjGen, double>& pixelSizes() const { return pixelSizes_; }

private:
    friend class PlacementWalk;
    struct FormWalks {
        int started = 0;
        std::vector<std::array<double, 4>> sizes; // the transformations of the walks that completed
    };
    std::map<QPDFObjGen, double> pixelSizes_;
    std::map<QPDFObjGen, FormWalks> formWalks_;
};

} // namespace platform
