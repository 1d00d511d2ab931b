#include "platform/DocLibs.h"

#include <algorithm>
#include <cmath>
#include <libheif/heif.h>
#include <memory>

namespace platform {

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

void releaseImage(void* image)
{
    heif_image_release(static_cast<heif_image*>(image));
}

bool looksHeif(const QByteArray& head)
{
    if (head.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size())) ==
           heif_filetype_yes_supported;
}

HeifDecoded decodeFile(const QString& path, qint64 maxPixels)
{
    HeifDecoded result;
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return result;
    const QByteArray file = path.toLocal8Bit();
    if (heif_context_read_from_file(context.get(), file.constData(), nullptr).code != heif_error_Ok)
        return result;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return result;
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return result;
    if (width * height > maxPixels) {
        result.tooLarge = true;
        return result;
    }
    // libheif sizes a picture made of tiles by its tiling, not by the size checked above, so a small
    // file could declare a few pixels and be decoded into gigabytes. No side may pass the longer
    // declared side, or the side of a square picture at the pixel limit (tiles may be larger than the
    // picture they make up).
    const qint64 squareSide = qint64(std::ceil(std::sqrt(double(maxPixels))));
    heif_context_set_maximum_image_size_limit(context.get(), int(std::max({width, height, squareSide})));
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image* image = nullptr;
    const heif_error decoded =
        heif_decode_image(handle.get(), &image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (decoded.code != heif_error_Ok || !image)
        return result;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) {
        heif_image_release(image);
        return result;
    }
    // The QImage borrows libheif's pixels and releases them with itself.
    result.image = QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888,
                          releaseImage, image);
    return result;
}

} // namespace

doclibs::Heif doclibs::heif()
{
    return {.check = &looksHeif, .decode = &decodeFile};
}

} // namespace platform
