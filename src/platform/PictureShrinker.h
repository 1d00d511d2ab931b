#pragma once

#include "platform/PagePictures.h"

#include <QtGlobal>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <set>
#include <vector>

namespace platform {

class PicturePlacements;
struct PictureJob;
struct SampleLayout;

// Re-encodes the pictures of a qpdf document for reading on a screen. Each picture is brought down to
// what its largest placement needs (see PicturePlacements) and stored as JPEG, keeping its colour space:
// grey, RGB, CMYK (a CMYK JPEG stays CMYK, its values and Adobe's marker as they were), Lab, calibrated,
// ICC-based and one- to four-ink spaces alike (two inks travel with a third that is never painted).
// Indexed pictures are expanded into their base space, 16-bit ones become 8-bit, and a colour-key mask
// becomes a soft mask, so nothing a viewer shows depends on a colour conversion made here. Soft masks
// shrink with their pictures and stay lossless. JPEG 2000 pictures of the plain kinds (grey or RGB, with
// their own transparency or without) are decoded only as far as they need; their transparency becomes a
// soft mask, as lossy as it was. A JPEG whose decode parameters only restate the colour transform its data
// has is a JPEG like any other. Inline images of a size worth it become picture XObjects first. A picture
// is replaced only when the result is smaller; bilevel pictures, other JPEG 2000 pictures, pictures with a
// pre-blended mask and pictures larger than `maxPixels` stay as they are.
//
// Memory stays bounded whatever the picture: JPEGs are decoded row by row at a reduced size inside the
// decoder, other pictures are decoded and averaged down as their data streams by, and the helper threads
// that do the work hold at most a fixed budget between them, whatever their number. qpdf is used on the
// calling thread only: helpers get the stored bytes of pictures coded as JPEG, JPEG 2000, Flate or hex
// text, and pictures of other codings are decoded through qpdf on the calling thread.
class PictureShrinker {
public:
    PictureShrinker(QPDF& pdf, std::vector<QPDFPageObjectHelper> pages);
    ~PictureShrinker();
    PictureShrinker(const PictureShrinker&) = delete;
    PictureShrinker& operator=(const PictureShrinker&) = delete;

    // Follows every page (made once; inline images worth it move out into picture XObjects here).
    const std::vector<PagePictures>& survey();
    // Re-encodes the pictures for `dpi` at JPEG quality `jpegQuality` (0-100); the pages' keptPictures
    // after it.
    const std::vector<PagePictures>& shrink(double dpi, int jpegQuality, qint64 maxPixels);

private:
    // Measures every page afresh; gives the content streams that hold inline images worth moving out.
    std::vector<std::pair<QPDFObjectHandle, long long>> measureAll();
    std::shared_ptr<PictureJob> prepare(QPDFObjectHandle image, double scale, bool mask, int quality,
                                        qint64 maxPixels);
    std::shared_ptr<PictureJob> prepareJpeg2000(QPDFObjectHandle image, double scale, bool mask, int quality);
    bool decodeSamples(PictureJob& job, const SampleLayout& layout, bool filtered);
    void apply(PictureJob& job);
    void markKeptPictures(const std::map<QPDFObjGen, double>& scales);

    QPDF& pdf_;
    std::vector<QPDFPageObjectHelper> pages_;
    std::unique_ptr<PicturePlacements> placements_;
    std::vector<std::set<QPDFObjGen>> pagePictures_;
    std::vector<PagePictures> survey_;
    std::vector<bool> measured_;
    std::set<QPDFObjGen> shrunk_;
    std::set<QPDFObjGen> tried_;
    bool surveyed_ = false;
};

// Whether a picture XObject holds one bit a pixel (see PagePictures::bilevelScan).
bool isBilevelPicture(QPDFObjectHandle image);

} // namespace platform
