/*
 * Reads JPEG 2000 data from memory with OpenJPEG and gives either its header or its samples,
 * scaled to 8 bits and interleaved. Both entry points go through Reader::open(), which sets up a
 * codec and a stream over the caller's bytes, reads the header and refuses pictures whose
 * components are not plain. Decoding then checks the memory needed, decodes, and checks what only
 * shows afterwards: colour space, transparency and the size of each component.
 */
#include "platform/Jpeg2000Codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openjpeg.h>

namespace platform {

namespace {

// OpenJPEG reads from memory through these callbacks.
struct Source {
    const unsigned char* data = nullptr;
    size_t size = 0;
    // The callbacks keep this no greater than `size`, so `size - at` cannot wrap around.
    size_t at = 0;
};

OPJ_SIZE_T readFrom(void* buffer, OPJ_SIZE_T wanted, void* user)
{
    Source& s = *static_cast<Source*>(user);
    // OpenJPEG takes -1, in its unsigned type, as the end of the stream; near the end a shorter
    // count than wanted is given.
    if (s.at >= s.size)
        return OPJ_SIZE_T(-1);
    const size_t n = std::min<size_t>(wanted, s.size - s.at);
    std::memcpy(buffer, s.data + s.at, n);
    s.at += n;
    return n;
}

OPJ_OFF_T skipIn(OPJ_OFF_T count, void* user)
{
    Source& s = *static_cast<Source*>(user);
    // A skip past the end fails and leaves the position unchanged.
    if (count < 0 || size_t(count) > s.size - s.at)
        return -1;
    s.at += size_t(count);
    return count;
}

OPJ_BOOL seekTo(OPJ_OFF_T position, void* user)
{
    Source& s = *static_cast<Source*>(user);
    if (position < 0 || size_t(position) > s.size)
        return OPJ_FALSE;
    s.at = size_t(position);
    return OPJ_TRUE;
}

// Drops the library's messages; callers learn of a failure from the empty result.
void quiet(const char*, void*) {}

struct CodecFree {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamFree {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageFree {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// A decoder with its header read, over `data`, which must outlive it.
struct Reader {
    // The stream holds a pointer to this member, so a Reader must not be moved or copied once
    // open() has run.
    Source source;
    std::unique_ptr<opj_codec_t, CodecFree> codec;
    std::unique_ptr<opj_stream_t, StreamFree> stream;
    opj_image_t* header = nullptr; // owned by `image`
    std::unique_ptr<opj_image_t, ImageFree> image;
    int resolutions = 1;

    bool open(const QByteArray& data)
    {
        source = {reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), 0};
        // A JP2 file begins with its signature box; anything else is taken for a bare codestream.
        const bool jp2 = data.size() >= 12 && data.mid(4, 4) == "jP  ";
        codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!codec)
            return false;
        opj_set_error_handler(codec.get(), quiet, nullptr);
        opj_set_warning_handler(codec.get(), quiet, nullptr);
        opj_set_info_handler(codec.get(), quiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (!opj_setup_decoder(codec.get(), &parameters))
            return false;
        stream.reset(opj_stream_create(1 << 16, OPJ_TRUE));
        if (!stream)
            return false;
        opj_stream_set_user_data(stream.get(), &source, nullptr);
        // Tells the library how many bytes there are in all, which the callbacks cannot.
        opj_stream_set_user_data_length(stream.get(), source.size);
        opj_stream_set_read_function(stream.get(), readFrom);
        opj_stream_set_skip_function(stream.get(), skipIn);
        opj_stream_set_seek_function(stream.get(), seekTo);
        if (!opj_read_header(stream.get(), codec.get(), &header))
            return false;
        image.reset(header);
        opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
        if (info) {
            // Taken from the first component's default coding; without that information it is 1,
            // and only 0 halvings are accepted.
            resolutions = int(std::max<OPJ_UINT32>(
                1, info->m_default_tile_info.tccp_info ? info->m_default_tile_info.tccp_info[0].numresolutions
                                                       : 1));
            opj_destroy_cstr_info(&info);
        }
        return plain();
    }

    // Before decoding OpenJPEG knows the components; what they mean (colour space, transparency) only after.
    bool plain() const
    {
        // One to four unsigned components without subsampling (dx and dy of 1) can be interleaved
        // pixel by pixel. The area must not be empty, which also keeps `width - 1` in
        // decodeJpeg2000() from going negative.
        const opj_image_t& i = *header;
        if (i.numcomps < 1 || i.numcomps > 4 || i.x1 <= i.x0 || i.y1 <= i.y0 || !plainSpace())
            return false;
        for (OPJ_UINT32 c = 0; c < i.numcomps; ++c) {
            const opj_image_comp_t& comp = i.comps[c];
            if (comp.dx != 1 || comp.dy != 1 || comp.sgnd || comp.prec < 1 || comp.prec > 16)
                return false;
        }
        return true;
    }

    bool plainSpace() const
    {
        // Refuses declared spaces such as YCC and CMYK. It is asked again after decoding, when an
        // unspecified space may have become known.
        const OPJ_COLOR_SPACE space = header->color_space;
        return space == OPJ_CLRSPC_SRGB || space == OPJ_CLRSPC_GRAY || space == OPJ_CLRSPC_UNSPECIFIED ||
               space == OPJ_CLRSPC_UNKNOWN;
    }

    // After decoding: the transparency, if any, is the last component, and only when it is expected there.
    bool alphaWhere(bool alphaLast) const
    {
        // Leaves out the last component; with a single component the loop does not run.
        for (OPJ_UINT32 c = 0; c + 1 < header->numcomps; ++c)
            if (header->comps[c].alpha)
                return false;
        return alphaLast || !header->comps[header->numcomps - 1].alpha;
    }
};

} // namespace

std::optional<Jpeg2000Header> readJpeg2000Header(const QByteArray& data)
{
    Reader reader;
    if (!reader.open(data))
        return std::nullopt;
    const opj_image_t& i = *reader.header;
    return Jpeg2000Header{int(i.x1 - i.x0), int(i.y1 - i.y0), int(i.numcomps), reader.resolutions};
}

std::optional<Jpeg2000Picture> decodeJpeg2000(const QByteArray& data, int halvings, long long memoryLimit,
                                              bool alphaLast)
{
    Reader reader;
    // With 3 resolutions, 0, 1 or 2 halvings are possible.
    if (!reader.open(data) || halvings < 0 || halvings >= reader.resolutions)
        return std::nullopt;
    const long long width = reader.header->x1 - reader.header->x0;
    const long long height = reader.header->y1 - reader.header->y0;
    const int components = int(reader.header->numcomps);
    // Each side is rounded up: 1001 x 600 with 3 components and one halving gives 501 * 300 * 3 *
    // 4 = 1,803,600 bytes.
    const int reduce = halvings;
    // OpenJPEG keeps 32 bits a sample of each component while it decodes.
    const long long planes = (((width - 1) >> reduce) + 1) * (((height - 1) >> reduce) + 1) * components * 4;
    // The conditions run in this order: the limit is checked before OpenJPEG allocates the
    // samples, and the resolution factor must be set before decoding.
    if (planes > memoryLimit || !opj_set_decoded_resolution_factor(reader.codec.get(), OPJ_UINT32(reduce)) ||
        !opj_decode(reader.codec.get(), reader.stream.get(), reader.header) ||
        !opj_end_decompress(reader.codec.get(), reader.stream.get()) || !reader.plainSpace() ||
        !reader.alphaWhere(alphaLast))
        return std::nullopt;
    const opj_image_t& i = *reader.header;
    Jpeg2000Picture picture;
    // The decoded component has the reduced size; the header's area stays at full size.
    picture.width = int(i.comps[0].w);
    picture.height = int(i.comps[0].h);
    picture.components = components;
    // The loops below read each component with the first one's size, so a smaller or absent plane
    // would be read out of bounds.
    for (int c = 0; c < components; ++c)
        if (int(i.comps[c].w) != picture.width || int(i.comps[c].h) != picture.height || !i.comps[c].data)
            return std::nullopt;
    picture.samples.resize(size_t(picture.width) * size_t(picture.height) * size_t(components));
    for (int c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = i.comps[c];
        // The largest value at this precision. For 12 bits it is 4095, and a sample of 2048
        // becomes (2048 * 255 + 2047) / 4095 = 128; adding half of `top` rounds to the nearest.
        const long long top = (1LL << comp.prec) - 1;
        unsigned char* out = picture.samples.data() + c;
        for (size_t p = 0; p < size_t(picture.width) * size_t(picture.height); ++p, out += components) {
            // Lossy decoding can overshoot the range, and the cast to a byte would wrap such a
            // value.
            const long long v = std::clamp<long long>(comp.data[p], 0, top);
            *out = (unsigned char)(comp.prec == 8 ? v : (v * 255 + top / 2) / top);
        }
    }
    return picture;
}

} // namespace platform
