#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The samples of a PDF picture, row by row: unpacked to 8 bits a component, and averaged down to a
// smaller size while they stream by, so neither the stored nor the decoded picture is ever held whole.
namespace platform {

// How a picture's samples are stored, as its dictionary states it.
struct SampleLayout {
    int width = 0;
    int components = 1; // per stored pixel (1 for an indexed picture)
    int bits = 8;       // 1, 2, 4, 8 or 16
    // Indexed pictures: the colour table, (highest index + 1) × baseComponents bytes, and the range the
    // stored values are decoded to when the picture states one (else 0 … 2^bits − 1). A stated range may
    // run backwards, [255 0] say, which turns every index around.
    QByteArray palette;
    int baseComponents = 0;
    std::optional<std::pair<double, double>> decode;
    // Colour-key masking: per stored component, the lowest and highest value of the pixels not painted.
    std::vector<int> colourKey;

    bool isIndexed() const { return baseComponents > 0; }
    bool isValid() const;
    // Bytes of one stored row.
    long long rowBytes() const;
    // Channels of an unpacked row: the colour components (the table's for an indexed picture), then an
    // alpha channel when there is a colour key.
    int channels() const;
};

// Turns stored rows into 8-bit rows: each component scaled to 0-255 (16-bit samples keep their high
// byte, rounded), indexed colours looked up in their table (indices past its end take its last colour),
// and with a colour key an alpha channel last, 0 where the key hides the pixel and 255 elsewhere.
class SampleUnpacker {
public:
    explicit SampleUnpacker(SampleLayout layout);
    // `stored` holds layout.rowBytes() bytes; `out` takes width × channels() bytes.
    void unpack(const unsigned char* stored, unsigned char* out) const;
    const SampleLayout& layout() const { return layout_; }

private:
    unsigned sample(const unsigned char* row, int index) const;
    SampleLayout layout_;
    std::vector<unsigned char> scale_; // stored value → 0-255, for up to 8 bits
    std::vector<int> index_;           // stored value → colour table entry, for indexed pictures
};

// Brings rows of 8-bit samples down to a smaller size, each output pixel the mean of the input area it
// covers (fractions of pixels counted by their share). With `alphaLast`, the last channel is coverage:
// the colours are averaged weighted by it, so hidden pixels lend no colour to the edges; an area hidden
// whole keeps its plain mean colour, so that the hidden parts of a picture do not turn into flat black
// that a lossy encoder smears over the edges of what shows. The same size passes rows through unchanged.
// Sizes never grow: an output side larger than the input's is refused.
class AreaResampler {
public:
    using Sink = std::function<bool(const unsigned char* row)>;
    AreaResampler(int inWidth, int inHeight, int channels, int outWidth, int outHeight, bool alphaLast,
                  Sink sink);
    bool isValid() const { return valid_; }
    // Takes the next input row (inWidth × channels bytes). False when the sink refused a row.
    bool addRow(const unsigned char* row);
    // Whether every output row has gone to the sink.
    bool isComplete() const { return emitted_ == outHeight_; }

private:
    // Adds the current row, averaged across, with `weight`.
    void accumulate(float weight);
    bool emit();

    int inWidth_, inHeight_, channels_, outWidth_, outHeight_;
    int stride_; // per output pixel in line_ and sum_: the channels, then with alpha the plain colours
    bool alphaLast_;
    Sink sink_;
    bool valid_ = false;
    bool same_ = false;
    double scaleX_ = 1, scaleY_ = 1;
    // Per input column: its first output column and the share of it that falls there (the rest falls in
    // the next one).
    std::vector<int> column_;
    std::vector<float> share_;
    std::vector<float> line_; // the current input row, averaged across
    std::vector<float> sum_;  // the output row being gathered
    std::vector<unsigned char> out_;
    int rowsIn_ = 0;
    int emitted_ = 0;
};

} // namespace platform
