#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

// JPEG pictures through libjpeg, row by row, with their colour components as stored: grey, RGB, or CMYK
// exactly as the file holds it (Adobe's programs store CMYK inverted and say so with a marker of theirs;
// the values are passed on unchanged and the marker is reported, so a copy can say the same). Callable
// from any thread; one object belongs to one thread.
namespace platform {

struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour, 4 CMYK
    bool adobeMarker = false;
    // Colour stored as luminance and colour differences (YCbCr, or YCCK for CMYK), as the file's markers, or
    // without markers its component ids, say; a decoder turns it back.
    bool transformed = false;
    bool progressive = false;
    bool arithmetic = false;
    int precision = 8;   // bits per sample
    int orientation = 1; // the EXIF orientation tag (1-8); 1 when the file has none
};
// The header of a JPEG held in memory, read without decoding any pixel; nothing when it is not a JPEG
// that libjpeg can read, or when the document libraries' module (DocLibs.h), which holds libjpeg, cannot
// be loaded.
std::optional<JpegHeader> readJpegHeader(const QByteArray& jpeg);
// Whether libjpeg finds the data of a JPEG held in memory damaged when it decodes it: headers without the
// picture, a picture cut short, coded data garbled somewhere. The whole picture is decoded (at an eighth of
// its size, and thrown away), so this costs about what a decode does. False for a whole picture, and for
// one that could not be checked (more than libjpeg may hold for it, or no module).
bool jpegDataDamaged(const QByteArray& jpeg);
namespace doclibs {
// The same inside the module, whose code calls them directly. The rest of this header is the module's too.
std::optional<JpegHeader> readJpegHeader(const QByteArray& jpeg);
bool jpegDataDamaged(const QByteArray& jpeg);
} // namespace doclibs

// Decodes a JPEG row by row, made smaller by a whole factor (1, 2, 4 or 8) inside the decoder, which
// costs far less than decoding it whole. `jpeg` must outlive the decoder.
class JpegDecoder {
public:
    // `memoryLimit` bounds what libjpeg may allocate (a progressive file keeps all of its coefficients);
    // past it decoding fails.
    JpegDecoder(const QByteArray& jpeg, int divisor, long long memoryLimit);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // False when the header could not be read or the decoder could not start.
    bool isValid() const;
    int width() const;
    int height() const;
    int components() const;
    // The next row (width × components bytes), or nothing after the last row or when the data fails.
    const unsigned char* nextRow();
    // Whether libjpeg found the data damaged so far (see jpegDataDamaged); it goes on regardless.
    bool damaged() const;
    // Whether decoding failed for want of memory past the limit.
    bool outOfMemory() const;
    // After the last row: reads the rest of the data to its end. False when that fails, or rows are left.
    bool finish();

    struct State; // libjpeg's, behind this class

private:
    std::unique_ptr<State> d;
};

// How a JPEG stores the components it is given.
enum class JpegLayout {
    Grey,           // one component
    Rgb,            // three, stored as luminance and two half-size colour planes (JFIF)
    LuminanceFirst, // three stored as given, the second and third at half size (Lab); marked as untransformed
    ThreeAsGiven,   // three stored as given, each at full size (inks); marked as untransformed
    Cmyk,           // four stored as given, without Adobe's marker
    CmykHalfColour, // four, their colour stored as luminance and two half-size planes and K whole (YCCK,
                    // with Adobe's marker): decoded, the same values come back
};
int componentsOf(JpegLayout layout);

// Encodes rows into a baseline JPEG in memory.
class JpegEncoder {
public:
    // Rows hold componentsOf(layout) bytes a pixel.
    JpegEncoder(int width, int height, JpegLayout layout, int quality);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Takes the next row (width × components bytes). False once encoding failed.
    bool writeRow(const unsigned char* row);
    // The file, after every row was written; nothing when encoding failed.
    std::optional<QByteArray> finish();

    struct State; // libjpeg's, behind this class

private:
    std::unique_ptr<State> d;
};

} // namespace platform
