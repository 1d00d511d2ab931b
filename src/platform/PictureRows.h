#pragma once

#include "platform/JpegCodec.h"

#include <QByteArray>
#include <QSize>
#include <memory>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <vector>

class Pl_Buffer;
class Pl_Flate;

// The stages a picture's rows pass through while compression re-encodes it: the stored data of a picture
// stream, undone filter by filter, unpacked and averaged down (PictureSamples.h), and encoded again. Each
// stage streams: no stage holds a whole picture. Used by PictureShrinker on any one thread at a time.
namespace platform {

class AreaResampler;
class SampleUnpacker;

// The filter names of a stream's dictionary, in order; "?" for an entry that is no name.
std::vector<std::string> filtersOf(QPDFObjectHandle dict);
bool hasName(const std::vector<std::string>& names, const char* name);
// An integer entry of a dictionary; 0 when it is missing or no integer.
long long integerOf(QPDFObjectHandle dict, const char* key);

// Counts bytes as they stream by.
class ByteCount final : public Pipeline {
public:
    ByteCount() : Pipeline("byte count", nullptr) {}
    void write(unsigned char const*, size_t len) override { count_ += len; }
    void finish() override {}
    size_t count() const { return count_; }

private:
    size_t count_ = 0;
};

// Keeps the data of a small stream; a write past `cap` bytes throws, which ends qpdf's decoding.
class SmallData final : public Pipeline {
public:
    explicit SmallData(size_t cap) : Pipeline("small data", nullptr), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override;
    void finish() override {}
    const QByteArray& data() const { return data_; }

private:
    size_t cap_;
    QByteArray data_;
};

// The filters of a stream that a helper thread undoes itself: hex text, then Flate, each optional, and how
// the rows were predicted before compression (PNG predictors only).
struct FlateRows {
    bool hex = false;
    bool flate = false;
    int predictor = 1; // 1: none; 10-15: PNG, a filter type before each row
    int colours = 1;
    int bits = 8;
    int columns = 1;
};
// Those of a stream whose filters are only these, with their parameters; nothing for any other (those are
// decoded by qpdf).
std::optional<FlateRows> helperFilters(QPDFObjectHandle dict, const std::vector<std::string>& filters);
// Undoes `rows` on `stored` as it streams into `sink`, which is finished at the end. Throws what the
// stages or the sink throw.
void undoFilters(const QByteArray& stored, const FlateRows& rows, Pipeline& sink);

// Hands a picture's decoded samples row by row to an unpacker and a resampler. A write past `cap` bytes
// throws, so a small stream that inflates to gigabytes stops being read long before it fills memory; so
// does a row the resampler's sink refuses.
class SampleSink final : public Pipeline {
public:
    SampleSink(const SampleUnpacker& unpacker, AreaResampler& resampler, size_t cap);
    void write(unsigned char const* data, size_t len) override;
    void finish() override {}

private:
    void row(const unsigned char* stored);
    const SampleUnpacker& unpacker_;
    AreaResampler& resampler_;
    size_t rowBytes_;
    size_t cap_;
    size_t received_ = 0;
    std::string partial_;
    std::vector<unsigned char> unpacked_;
};

// Where the rows of a picture at its new size go: a JPEG of its colour channels and, with an alpha
// channel last, a grey picture of that, Flate (lossless) or, for transparency that was stored lossily,
// JPEG; or, for a soft mask, one Flate stream of its single channel. Rows with fewer colour channels than
// the JPEG stores get the rest as 0.
class RowEncoder {
public:
    enum class Alpha { None, Lossless, Lossy };
    RowEncoder(QSize size, JpegLayout layout, int colours, Alpha alpha, bool flate, int quality);
    ~RowEncoder();
    RowEncoder(RowEncoder&&) noexcept;
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // Takes the next row: width × (colours + alpha) bytes. False once encoding failed.
    bool writeRow(const unsigned char* row);
    // The picture's data and, with alpha, the mask's; false when encoding failed.
    bool finish(QByteArray& picture, QByteArray& alpha);

private:
    int width_;
    int colours_;     // in a row
    int jpegColours_; // stored
    bool alpha_;
    std::unique_ptr<JpegEncoder> jpeg_;
    std::unique_ptr<JpegEncoder> alphaJpeg_;
    std::unique_ptr<Pl_Buffer> alphaBuffer_;
    std::unique_ptr<Pl_Flate> alphaFlate_;
    std::vector<unsigned char> colourRow_;
    std::vector<unsigned char> alphaRow_;
};

} // namespace platform
