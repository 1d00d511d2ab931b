// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PictureJob.h"

#include "platform/Jpeg2000Codec.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// What libjpeg may hold for one picture (a progressive file keeps all of its coefficients), and OpenJPEG.
constexpr long long kJpegMemory = 160LL << 20;
constexpr long long kJpeg2000Memory = 160LL << 20;

} // namespace

// The sum is an upper-level estimate from the fields alone, so it must be asked for before run()
// empties the inputs. In the JPEG 2000 branch each halving rounds up: a width of 1001 with two
// halvings gives (1000 >> 2) + 1 = 251.
qint64 PictureJob::cost() const
{
    // Widening to qint64 before multiplying keeps large sizes from overflowing int. A 1000 by 500
    // target in 3 colours counts as 3,000,000 bytes.
    const qint64 out = qint64(target.width()) * target.height() * std::max(colours, 1) * 2;
    // OpenJPEG's planes at the decoded size, 4 bytes a sample, and the decoded picture, a byte a sample.
    if (fromJpeg2000)
        return jpeg.size() +
               (((qint64(width) - 1) >> halvings) + 1) * (((qint64(height) - 1) >> halvings) + 1) *
                   (colours + (alpha ? 1 : 0)) * 5 +
               out;
    if (!fromJpeg)
        return qint64(pixels.size()) + deflated.size() + out;
    // Coefficients are counted at the full stored size, two bytes each, because halvings shrinks
    // only what is decoded from them.
    const qint64 coefficients = progressive ? qint64(width) * height * colours * 2 : 0;
    return jpeg.size() + coefficients + out;
}

RowEncoder PictureJob::encoder() const
{
    // Transparency that was stored lossily (in a JPEG 2000 picture) is no worse stored so again.
    const RowEncoder::Alpha coding = !alpha         ? RowEncoder::Alpha::None
                                     : fromJpeg2000 ? RowEncoder::Alpha::Lossy
                                                    : RowEncoder::Alpha::Lossless;
    return RowEncoder(target, layout, colours, coding, mask && !fromJpeg, quality);
}

void PictureJob::take(RowEncoder& out)
{
    QByteArray picture;
    // This local hides the member flag of the same name.
    QByteArray mask;
    // finish() has to run first, since it fills both arrays. Colour and transparency count
    // together and a tie loses: 45,000 + 5,000 bytes against a storedSize of 50,000 leaves the
    // picture as it is.
    if (out.finish(picture, mask) && size_t(picture.size() + mask.size()) < storedSize) {
        encoded = std::move(picture);
        encodedAlpha = std::move(mask);
    }
}

void PictureJob::run()
{
    try {
        if (fromJpeg2000)
            decodeJpeg2000Picture();
        else if (fromJpeg)
            transcode();
        else if (!deflated.isEmpty())
            inflate();
        else if (!pixels.empty())
            encodeGathered();
    } catch (...) {
        // An exception, running out of memory included, ends here as an empty result, which means
        // the picture stays as stored.
        encoded.clear();
    }
    // The input is not needed any more; its memory goes now rather than when the result is taken in.
    jpeg = QByteArray();
    deflated = QByteArray();
    // Assigning a new vector releases the storage; clear() would keep its capacity.
    pixels = std::vector<unsigned char>();
}

void PictureJob::transcode()
{
    JpegDecoder decoder(jpeg, 1 << halvings, kJpegMemory);
    // Encoder and resampler both take rows of `colours` samples, so another component count would
    // misread every row.
    if (!decoder.isValid() || decoder.components() != colours)
        return;
    RowEncoder out = encoder();
    // Source sizes come from the decoder, not from width and height, because it may already have
    // shrunk the picture.
    AreaResampler resampler(decoder.width(), decoder.height(), colours, target.width(), target.height(),
                            false, [&out](const unsigned char* row) { return out.writeRow(row); });
    if (!resampler.isValid())
        return;
    while (const unsigned char* row = decoder.nextRow()) {
        if (!resampler.addRow(row))
            return;
    }
    // The loop also ends when rows run out early; a partly filled picture is dropped here.
    if (resampler.isComplete())
        take(out);
}

void PictureJob::inflate()
{
    RowEncoder out = encoder();
    SampleUnpacker unpacker(samples);
    AreaResampler resampler(width, height, samples.channels(), target.width(), target.height(), alpha,
                            [&out](const unsigned char* row) { return out.writeRow(row); });
    if (!resampler.isValid())
        return;
    const size_t expected = size_t(samples.rowBytes()) * size_t(height);
    // The allowance over the expected size is a sixteenth plus 64 KiB: 1,600,000 bytes give
    // 1,765,536.
    SampleSink sink(unpacker, resampler, expected + expected / 16 + 65536);
    undoFilters(deflated, rows, sink);
    if (resampler.isComplete())
        take(out);
}

void PictureJob::decodeJpeg2000Picture()
{
    const std::optional<Jpeg2000Picture> picture = decodeJpeg2000(jpeg, halvings, kJpeg2000Memory, alpha);
    const int channels = colours + (alpha ? 1 : 0);
    if (!picture || picture->components != channels)
        return;
    RowEncoder out = encoder();
    AreaResampler resampler(picture->width, picture->height, channels, target.width(), target.height(), alpha,
                            [&out](const unsigned char* row) { return out.writeRow(row); });
    if (!resampler.isValid())
        return;
    const size_t rowBytes = size_t(picture->width) * size_t(channels);
    // Only whole rows are passed on, so a short remainder is never read past its end.
    for (size_t at = 0; at + rowBytes <= picture->samples.size(); at += rowBytes)
        if (!resampler.addRow(&picture->samples[at]))
            return;
    if (resampler.isComplete())
        take(out);
}

void PictureJob::encodeGathered()
{
    RowEncoder out = encoder();
    // Gathered rows already have the target's width, with alpha interleaved: 100 pixels of 3
    // colours and alpha take 400 bytes.
    const size_t rowBytes = size_t(target.width()) * size_t(colours + (alpha ? 1 : 0));
    for (size_t at = 0; at + rowBytes <= pixels.size(); at += rowBytes) {
        if (!out.writeRow(&pixels[at]))
            return;
    }
    take(out);
}

} // namespace platform
