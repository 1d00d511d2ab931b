#include "platform/PictureSamples.h"

#include <algorithm>
#include <cmath>

namespace platform {

bool SampleLayout::isValid() const
{
    const bool bitsOk = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    if (width <= 0 || !bitsOk || components < 1 || components > 4)
        return false;
    if (!colourKey.empty() && colourKey.size() != 2 * size_t(components))
        return false;
    if (!isIndexed())
        return true;
    return components == 1 && bits <= 8 && baseComponents <= 4 && palette.size() >= baseComponents;
}

long long SampleLayout::rowBytes() const
{
    return ((long long)width * components * bits + 7) / 8;
}

int SampleLayout::channels() const
{
    return (isIndexed() ? baseComponents : components) + (colourKey.empty() ? 0 : 1);
}

SampleUnpacker::SampleUnpacker(SampleLayout layout) : layout_(std::move(layout))
{
    if (layout_.bits > 8)
        return;
    const int values = 1 << layout_.bits;
    scale_.resize(size_t(values));
    for (int v = 0; v < values; ++v)
        scale_[size_t(v)] = (unsigned char)((v * 255 + (values - 1) / 2) / (values - 1));
    if (!layout_.isIndexed())
        return;
    const int last = int(layout_.palette.size() / layout_.baseComponents) - 1;
    const auto [low, high] = layout_.decode.value_or(std::make_pair(0.0, double(values - 1)));
    index_.resize(size_t(values));
    for (int v = 0; v < values; ++v) {
        const double decoded = low + v * (high - low) / (values - 1);
        index_[size_t(v)] =
            std::isfinite(decoded) ? int(std::clamp<double>(std::round(decoded), 0, last)) : 0;
    }
}

unsigned SampleUnpacker::sample(const unsigned char* row, int index) const
{
    switch (layout_.bits) {
    case 8:
        return row[index];
    case 16:
        return (unsigned(row[2 * index]) << 8) | row[2 * index + 1];
    default: {
        const long long bit = (long long)index * layout_.bits;
        const int shift = 8 - layout_.bits - int(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << layout_.bits) - 1);
    }
    }
}

void SampleUnpacker::unpack(const unsigned char* stored, unsigned char* out) const
{
    const SampleLayout& l = layout_;
    const auto* table = reinterpret_cast<const unsigned char*>(l.palette.constData());
    for (int x = 0; x < l.width; ++x) {
        bool hidden = !l.colourKey.empty();
        for (int c = 0; c < l.components; ++c) {
            const unsigned raw = sample(stored, x * l.components + c);
            if (hidden)
                hidden = int(raw) >= l.colourKey[2 * size_t(c)] && int(raw) <= l.colourKey[2 * size_t(c) + 1];
            if (l.isIndexed()) {
                const unsigned char* colour = table + size_t(index_[raw]) * size_t(l.baseComponents);
                out = std::copy(colour, colour + l.baseComponents, out);
            } else if (l.bits == 16) {
                *out++ = (unsigned char)((raw * 255 + 32767) / 65535);
            } else {
                *out++ = l.bits == 8 ? (unsigned char)raw : scale_[raw];
            }
        }
        if (!l.colourKey.empty())
            *out++ = hidden ? 0 : 255;
    }
}

AreaResampler::AreaResampler(int inWidth, int inHeight, int channels, int outWidth, int outHeight,
                             bool alphaLast, Sink sink)
    : inWidth_(inWidth), inHeight_(inHeight), channels_(channels), outWidth_(outWidth), outHeight_(outHeight),
      stride_(alphaLast ? 2 * channels - 1 : channels), alphaLast_(alphaLast), sink_(std::move(sink))
{
    valid_ = inWidth > 0 && inHeight > 0 && channels > 0 && outWidth > 0 && outHeight > 0 &&
             outWidth <= inWidth && outHeight <= inHeight && (!alphaLast || channels > 1);
    if (!valid_)
        return;
    same_ = outWidth == inWidth && outHeight == inHeight;
    if (same_)
        return;
    scaleX_ = double(inWidth) / outWidth;
    scaleY_ = double(inHeight) / outHeight;
    column_.resize(size_t(inWidth));
    share_.resize(size_t(inWidth));
    for (int x = 0; x < inWidth; ++x) {
        const int o = std::min(int(x / scaleX_), outWidth - 1);
        const double boundary = (o + 1) * scaleX_;
        column_[size_t(x)] = o;
        share_[size_t(x)] = (x + 1 <= boundary + 1e-9 || o + 1 >= outWidth) ? 1.0f : float(boundary - x);
    }
    line_.assign(size_t(outWidth) * size_t(stride_), 0.0f);
    sum_.assign(line_.size(), 0.0f);
    out_.resize(size_t(outWidth) * size_t(channels));
}

void AreaResampler::accumulate(float weight)
{
    for (size_t i = 0; i < sum_.size(); ++i)
        sum_[i] += weight * line_[i];
}

bool AreaResampler::emit()
{
    const float area = float(scaleX_ * scaleY_);
    for (int x = 0; x < outWidth_; ++x) {
        float* s = &sum_[size_t(x) * size_t(stride_)];
        unsigned char* o = &out_[size_t(x) * size_t(channels_)];
        const int colours = alphaLast_ ? channels_ - 1 : channels_;
        const float alpha = alphaLast_ ? s[colours] : 0.0f;
        for (int c = 0; c < colours; ++c) {
            const float v =
                !alphaLast_ ? s[c] / area : (alpha > 0 ? s[c] * 255.0f / alpha : s[channels_ + c] / area);
            o[c] = (unsigned char)std::clamp(std::lround(v), 0L, 255L);
        }
        if (alphaLast_)
            o[colours] = (unsigned char)std::clamp(std::lround(alpha / area), 0L, 255L);
    }
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    ++emitted_;
    return sink_(out_.data());
}

bool AreaResampler::addRow(const unsigned char* row)
{
    if (!valid_ || rowsIn_ >= inHeight_)
        return false;
    ++rowsIn_;
    if (same_) {
        ++emitted_;
        return sink_(row);
    }
    std::fill(line_.begin(), line_.end(), 0.0f);
    const int colours = alphaLast_ ? channels_ - 1 : channels_;
    for (int x = 0; x < inWidth_; ++x) {
        const unsigned char* p = row + size_t(x) * size_t(channels_);
        float* first = &line_[size_t(column_[size_t(x)]) * size_t(stride_)];
        const float share = share_[size_t(x)];
        const float coverage = alphaLast_ ? p[colours] / 255.0f : 1.0f;
        for (int c = 0; c < stride_; ++c) {
            // Past the channels come the plain colours.
            const float v = c >= channels_ ? p[c - channels_] : (c < colours ? p[c] * coverage : p[c]);
            first[c] += share * v;
            if (share < 1.0f)
                first[stride_ + c] += (1.0f - share) * v;
        }
    }
    // This row covers [rowsIn_ − 1, rowsIn_) of the input; the output row being gathered ends at `boundary`.
    const double top = rowsIn_ - 1;
    const double boundary = (emitted_ + 1) * scaleY_;
    bool ok = true;
    if (rowsIn_ <= boundary + 1e-9) {
        accumulate(1.0f);
        if (rowsIn_ >= boundary - 1e-9)
            ok = emit();
    } else {
        const float before = float(boundary - top);
        accumulate(before);
        ok = emit();
        accumulate(1.0f - before);
    }
    while (ok && rowsIn_ == inHeight_ && emitted_ < outHeight_)
        ok = emit();
    return ok;
}

} // namespace platform
