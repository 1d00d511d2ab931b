#pragma once

#include "platform/JpegCodec.h"

#include <QByteArray>
#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

// The colour spaces of PDF pictures as compression sees them: how many components a stored pixel has, and
// whether a JPEG can carry them as they are, so that nothing a viewer shows depends on a colour conversion
// made here. qpdf objects: one thread.
namespace platform {

// A picture's colour space; components 0 when a JPEG cannot carry it.
struct ColourSpace {
    int components = 0;     // of a stored pixel; 0 when a JPEG cannot carry this space
    bool lab = false;       // lightness first, then two colour axes (of the table's colours when indexed)
    int baseComponents = 0; // indexed: of a colour in the table
    QByteArray palette;
    QPDFObjectHandle base; // indexed: the space the table's colours are in
    // Two inks (of the picture, or of its table's colours): a JPEG carries them with a third one that is
    // never painted (withUnpaintedInk).
    bool twoInks = false;
};

// A space of n components (1, 3 or 4) with nothing else to know about it.
ColourSpace withComponents(int n);
// The colour space of a picture, when its values can travel in a JPEG: one to four components, or an
// indexed space over one of those when `allowIndexed`.
ColourSpace colourSpaceOf(QPDFObjectHandle space, bool allowIndexed);
// A DeviceN space of two inks as one of three whose third, /None, is never painted, so that a JPEG can carry
// its pictures: the tint transform takes the third tint and ignores it. The transform is rewritten for
// that: a PostScript calculator drops the third tint first, a sampled function holds its table once for
// each end of the third tint's domain. Nothing (an uninitialised handle) for a transform of another kind,
// a table over 16 MiB, or a damaged space.
QPDFObjectHandle withUnpaintedInk(QPDF& pdf, QPDFObjectHandle space);
// How a JPEG stores colours of a space: RGB-like spaces as luminance and colour, Lab as it is with its
// colour axes at half size, CMYK with its colour at half size and its black whole, two inks with a third as
// they are.
JpegLayout layoutFor(int colours, bool lab);

} // namespace platform
