#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

// JPEG 2000 pictures (a PDF's JPXDecode streams, JP2 files or bare codestreams) through OpenJPEG, decoded at
// a lower resolution where that is all a picture needs: the format stores each halving of the size
// apart, so decoding only those costs a fraction of the time and memory. Only the plain kinds are
// decoded here: grey or RGB (or unspecified with one or three components), each optionally followed by
// its transparency as one more component, every component of the full size, unsigned, up to 16 bits;
// anything else gives nothing. Callable from any thread.
namespace platform {

struct Jpeg2000Header {
    int width = 0;
    int height = 0;
    int components = 0;  // 1 to 4: grey or RGB, and perhaps transparency after them
    int resolutions = 1; // sizes stored: the full one and so many halvings minus one
};
// The header of a plain JPEG 2000 picture held in memory; nothing for any other.
std::optional<Jpeg2000Header> readJpeg2000Header(const QByteArray& data);

struct Jpeg2000Picture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> samples; // rows of width × components bytes, 8 bits a sample
};
// Decodes a plain JPEG 2000 picture at its size halved `halvings` times (each side rounded up; fewer than
// the header's resolutions). With `alphaLast` the last component is its transparency (the picture may not
// name another), else no component may be one. Nothing when it cannot be decoded, or when OpenJPEG would
// hold more than `memoryLimit` bytes for it.
std::optional<Jpeg2000Picture> decodeJpeg2000(const QByteArray& data, int halvings, long long memoryLimit,
                                              bool alphaLast = false);

} // namespace platform
