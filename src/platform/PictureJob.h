#pragma once

#include "platform/JpegCodec.h"
#include "platform/PictureRows.h"
#include "platform/PictureSamples.h"

#include <QByteArray>
#include <QSize>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

namespace platform {

// One picture for PictureShrinker to re-encode. Made and applied on the calling thread, with qpdf's objects;
// run() may go to a helper and touches only the fields below `threeInks`.
struct PictureJob {
    QPDFObjectHandle image;
    QPDFObjectHandle indexedBase; // set for an indexed picture: its colours' space
    QPDFObjectHandle threeInks;   // set for a picture of two inks: the space of three it is stored in
    bool mask = false;            // a soft mask: grey, kept lossless unless it was a JPEG
    bool fromJpeg = false;
    bool fromJpeg2000 = false;
    const char* deviceSpace = nullptr; // the colour space to state, for a JPEG 2000 picture that states none
    int width = 0;
    int height = 0;
    int colours = 0; // colour components written
    bool alpha = false;
    JpegLayout layout = JpegLayout::Rgb;
    bool progressive = false;
    int halvings = 0; // a JPEG or JPEG 2000 picture is decoded at its size halved so many times
    QSize target;
    int quality = 0;
    size_t storedSize = 0;
    QByteArray jpeg;                   // the picture as stored, when it is a JPEG, or
    QByteArray deflated;               // as stored, when a helper undoes its filters, or
    std::vector<unsigned char> pixels; // its rows at the new size, gathered for a helper
    SampleLayout samples;              // how the samples of a deflated picture are stored
    FlateRows rows;
    // The new data; empty when the picture stays as it is.
    QByteArray encoded;
    QByteArray encodedAlpha;

    // What the work holds at its peak, in bytes.
    qint64 cost() const;
    RowEncoder encoder() const;
    // Keeps the result when it is smaller than what is stored.
    void take(RowEncoder& out);
    // Makes the new data from what is held, and lets go of that.
    void run();

private:
    // The JPEG decoder shrinks by 2, 4 or 8 almost for free while decoding, never under the target; the
    // rest is averaged as the rows arrive, and each new row goes straight into the encoder.
    void transcode();
    // Decodes the stored data, unpacks and averages the picture down as its rows come, straight into the
    // encoder.
    void inflate();
    // JPEG 2000 keeps each halving of the size apart: only those needed are decoded.
    void decodeJpeg2000Picture();
    void encodeGathered();
};

} // namespace platform
