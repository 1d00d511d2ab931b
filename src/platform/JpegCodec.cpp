/*
 * Wraps libjpeg for three jobs: reading a JPEG's header with its EXIF orientation, decoding it row
 * by row at a reduced size, and encoding rows into a byte array. libjpeg's fatal errors come back
 * through a longjmp, so each helper that can fail sets its own landing point and returns false,
 * which the public classes turn into a lasting flag or an empty result. The libjpeg structs live
 * in state objects outside those helpers, whose destructors release them once they were created.
 * Decoding goes constructor, nextRow until null, then finish; encoding goes constructor, writeRow
 * once for each row, then finish.
 */
#include "platform/JpegCodec.h"

#include "platform/DocLibs.h"

#include <csetjmp>
#include <cstdio>
#include <string_view>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>
#include <vector>

namespace platform {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to the
// setjmp of the call that failed. Nothing with a destructor lives between the two.
struct ErrorTrap {
    jpeg_error_mgr manager; // first, so libjpeg's pointer to it is a pointer to the trap
    std::jmp_buf jump;
};

void trapError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Warnings about damaged data are no use to anyone here; libjpeg goes on as viewers do.
void quiet(j_common_ptr, int) {}

// Must run before the struct is created, since creation itself can report an error; libjpeg's
// create calls keep the err pointer while clearing the rest. jpeg_std_error fills in the whole
// manager, so the two replacements have to come after it.
void installTrap(jpeg_common_struct& info, ErrorTrap& trap)
{
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = trapError;
    trap.manager.emit_message = quiet;
}

// The bytes promote to int, so the result is 0 to 65535: 01 12 gives 0x0112 big-endian and 0x1201
// little-endian.
int readShort(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

long long readLong(const unsigned char* p, bool bigEndian)
{
    // Widened before shifting, so a top byte of 0x80 or more stays positive. Offsets therefore run
    // from 0 to 4294967295, and the bounds checks that add to them cannot overflow.
    const long long b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    return bigEndian ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3 : b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// The orientation tag of an EXIF block (APP1), or 1.
int exifOrientation(const unsigned char* data, size_t size)
{
    // 14 bytes are the 6 of the signature and the 8 of the TIFF header after it, which the fixed
    // reads below rely on. The explicit length 6 keeps the two zero bytes in the comparison.
    if (size < 14 ||
        std::string_view(reinterpret_cast<const char*>(data), 6) != std::string_view("Exif\0\0", 6))
        return 1;
    const unsigned char* tiff = data + 6;
    const size_t length = size - 6;
    const bool big = tiff[0] == 'M';
    if ((tiff[0] != 'M' && tiff[0] != 'I') || tiff[1] != tiff[0])
        return 1;
    // Offsets count from the TIFF header, not from the start of the block. One below 8 would point
    // into that header, and the two bytes of the entry count must still fit.
    const long long ifd = readLong(tiff + 4, big);
    if (ifd < 8 || ifd + 2 > (long long)length)
        return 1;
    const int count = readShort(tiff + ifd, big);
    for (int i = 0; i < count; ++i) {
        // Entries take 12 bytes each after the 2-byte count: with the directory at 8, entry 0 is
        // at 10 and entry 1 at 22. The count comes from the file, so each entry is checked against
        // the block's end before it is read.
        const long long at = ifd + 2 + 12LL * i;
        if (at + 12 > (long long)length)
            return 1;
        if (readShort(tiff + at, big) == 0x0112 && readShort(tiff + at + 2, big) == 3) {
            // A 16-bit value sits in the first two bytes of the 4-byte value field in either byte
            // order, so it is read at +8 directly. Values outside 1 to 8 count as no orientation.
            const int value = readShort(tiff + at + 8, big);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// Shared by both directions: what the decoder asks libjpeg to put out and what the encoder says it
// puts in. Other counts, such as two components, give JCS_UNKNOWN, which makes startDecoding
// refuse the picture.
J_COLOR_SPACE outputSpace(int components)
{
    switch (components) {
    case 1:
        return JCS_GRAYSCALE;
    case 3:
        return JCS_RGB;
    case 4:
        return JCS_CMYK;
    default:
        return JCS_UNKNOWN;
    }
}

struct HeaderReader {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    // The struct is uninitialised until libjpeg has created it, so the destructor may destroy it
    // only after this is set.
    bool created = false;
    ~HeaderReader()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// The reader belongs to the caller, so a jump back here skips no destructor and its cleanup still
// runs. The header may be partly filled when this returns false.
bool readHeader(HeaderReader& r, const QByteArray& jpeg, JpegHeader& header)
{
    installTrap(*reinterpret_cast<jpeg_common_struct*>(&r.info), r.trap);
    if (setjmp(r.trap.jump))
        return false;
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_mem_src(&r.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 (unsigned long)jpeg.size());
    // Has to precede jpeg_read_header, which otherwise skips APP1 blocks without keeping them. The
    // limit 0xffff is as much as a marker's 16-bit length can describe.
    jpeg_save_markers(&r.info, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK)
        return false;
    header.width = int(r.info.image_width);
    header.height = int(r.info.image_height);
    header.components = r.info.num_components;
    header.adobeMarker = r.info.saw_Adobe_marker;
    header.transformed = r.info.jpeg_color_space == JCS_YCbCr || r.info.jpeg_color_space == JCS_YCCK;
    header.progressive = r.info.progressive_mode;
    header.arithmetic = r.info.arith_code;
    header.precision = r.info.data_precision;
    for (jpeg_saved_marker_ptr m = r.info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            header.orientation = exifOrientation(m->data, m->data_length);
            break;
        }
    }
    return true;
}

} // namespace

std::optional<JpegHeader> doclibs::readJpegHeader(const QByteArray& jpeg)
{
    // The size test comes first because it guards the two index reads; data without the FF D8
    // start is turned away before libjpeg is set up.
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xff || uchar(jpeg[1]) != 0xd8)
        return std::nullopt;
    HeaderReader reader;
    JpegHeader header;
    if (!readHeader(reader, jpeg, header) || header.width <= 0 || header.height <= 0)
        return std::nullopt;
    return header;
}

// --- decoding -----------------------------------------------------------------------------------------

struct JpegDecoder::State {
    jpeg_decompress_struct info; // first, so libjpeg's pointer to it is a pointer to the state
    ErrorTrap trap;
    bool created = false;
    // Set once by the constructor when decoding started, and kept even if a row fails later, so
    // the size stays readable; failed records that later failure.
    bool valid = false;
    bool failed = false;
    bool outOfMemory = false;
    bool damaged = false;
    bool finished = false;
    std::vector<unsigned char> row;
    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

namespace {

// libjpeg goes on past damaged data as viewers do, filling in what is missing; these warnings say it had to.
// A few bytes left over before a marker are common in whole pictures (padding some cameras write); coded
// data garbled somewhere ends far from where the picture does.
bool damageWarning(int code, int parameter)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
        // The parameter is the number of bytes skipped: 64 are tolerated, 65 count as damage.
        return parameter > 64;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void noteDamage(j_common_ptr info, int level)
{
    // Negative levels are warnings; zero and above are trace messages, whose parameters mean other
    // things.
    if (level < 0 && damageWarning(info->err->msg_code, info->err->msg_parm.i[0]))
        reinterpret_cast<JpegDecoder::State*>(info)->damaged = true;
}

// After a fatal error: whether libjpeg wanted more memory than it may have.
void noteFailure(JpegDecoder::State& s)
{
    const int code = s.trap.manager.msg_code;
    // Accumulates, so a later failure of another kind does not clear it.
    s.outOfMemory = s.outOfMemory || code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
}

bool startDecoding(JpegDecoder::State& s, const QByteArray& jpeg, int divisor, long long memoryLimit)
{
    installTrap(*reinterpret_cast<jpeg_common_struct*>(&s.info), s.trap);
    s.trap.manager.emit_message = noteDamage;
    if (setjmp(s.trap.jump)) {
        noteFailure(s);
        return false;
    }
    jpeg_create_decompress(&s.info);
    s.created = true;
    // The memory manager exists only after creation, and the limit must be in place before the
    // header and coefficients are read.
    s.info.mem->max_memory_to_use = long(memoryLimit);
    jpeg_mem_src(&s.info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 (unsigned long)jpeg.size());
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    // These choices follow jpeg_read_header, which sets its own defaults for them, and precede
    // jpeg_start_decompress, which fixes the output size from them. That size rounds up: 1001
    // pixels with divisor 8 give 126.
    s.info.out_color_space = outputSpace(s.info.num_components);
    if (s.info.out_color_space == JCS_UNKNOWN)
        return false;
    s.info.scale_num = 1;
    s.info.scale_denom = unsigned(divisor);
    if (!jpeg_start_decompress(&s.info))
        return false;
    return s.info.output_width > 0 && s.info.output_height > 0;
}

bool readRow(JpegDecoder::State& s)
{
    // Set anew in each helper, because a landing point is dead once the function that called
    // setjmp has returned.
    if (setjmp(s.trap.jump)) {
        noteFailure(s);
        return false;
    }
    JSAMPROW row = s.row.data();
    return jpeg_read_scanlines(&s.info, &row, 1) == 1;
}

bool finishDecoding(JpegDecoder::State& s)
{
    if (setjmp(s.trap.jump)) {
        noteFailure(s);
        return false;
    }
    return jpeg_finish_decompress(&s.info) == TRUE;
}

} // namespace

JpegDecoder::JpegDecoder(const QByteArray& jpeg, int divisor, long long memoryLimit)
    : d(std::make_unique<State>())
{
    const bool wholeFactor = divisor == 1 || divisor == 2 || divisor == 4 || divisor == 8;
    // The tests run left to right, so libjpeg sees neither an unsupported divisor nor empty data.
    // The row buffer is sized afterwards, outside the reach of a jump: 126 RGB pixels need 378
    // bytes.
    d->valid = wholeFactor && jpeg.size() > 0 && startDecoding(*d, jpeg, divisor, memoryLimit);
    if (d->valid)
        d->row.resize(size_t(d->info.output_width) * size_t(d->info.output_components));
}

JpegDecoder::~JpegDecoder() = default;

bool JpegDecoder::isValid() const
{
    return d->valid;
}

int JpegDecoder::width() const
{
    // The size after scaling, not the file's. Without a valid start libjpeg's fields may be unset,
    // so they are not read.
    return d->valid ? int(d->info.output_width) : 0;
}

int JpegDecoder::height() const
{
    return d->valid ? int(d->info.output_height) : 0;
}

int JpegDecoder::components() const
{
    return d->valid ? d->info.output_components : 0;
}

// The pointer refers to the one shared row buffer, so the next call overwrites it. A failure is
// remembered and later calls return null without entering libjpeg again.
const unsigned char* JpegDecoder::nextRow()
{
    if (!d->valid || d->failed || d->info.output_scanline >= d->info.output_height)
        return nullptr;
    if (!readRow(*d)) {
        d->failed = true;
        return nullptr;
    }
    return d->row.data();
}

bool JpegDecoder::damaged() const
{
    return d->damaged;
}

bool JpegDecoder::outOfMemory() const
{
    return d->outOfMemory;
}

bool JpegDecoder::finish()
{
    // libjpeg treats finishing with rows left as an error, hence the row count test. After a
    // success, later calls return the stored answer.
    if (d->valid && !d->failed && !d->finished && d->info.output_scanline == d->info.output_height)
        d->finished = finishDecoding(*d);
    return d->finished;
}

bool doclibs::jpegDataDamaged(const QByteArray& jpeg)
{
    // An eighth of the size costs little more than reading the coded data.
    JpegDecoder decoder(jpeg, 8, 160LL << 20);
    while (!decoder.damaged() && decoder.nextRow()) {
    }
    // A null row can mean the end or a failure; finish tells them apart. It can also raise new
    // warnings while reading the tail, so damaged is asked again below. A decoder that could not
    // start counts as damaged too, unless memory was the cause.
    const bool whole = !decoder.damaged() && decoder.finish();
    return decoder.damaged() || (!whole && !decoder.outOfMemory());
}

// --- encoding -----------------------------------------------------------------------------------------

struct JpegEncoder::State {
    jpeg_compress_struct info;
    ErrorTrap trap;
    jpeg_destination_mgr destination;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(1 << 16);
    QByteArray out;
    bool created = false;
    bool failed = false;
    ~State()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

namespace {

JpegEncoder::State& stateOf(j_compress_ptr info)
{
    // client_data leads back to the state, so the libjpeg struct need not be its first member
    // here.
    return *static_cast<JpegEncoder::State*>(info->client_data);
}

void initDestination(j_compress_ptr info)
{
    JpegEncoder::State& s = stateOf(info);
    s.destination.next_output_byte = s.buffer.data();
    s.destination.free_in_buffer = s.buffer.size();
}

// libjpeg calls this when the buffer is full, and the whole buffer must be taken whatever
// free_in_buffer says. TRUE means there is room again; FALSE would suspend the encoder.
boolean emptyBuffer(j_compress_ptr info)
{
    JpegEncoder::State& s = stateOf(info);
    s.out.append(reinterpret_cast<const char*>(s.buffer.data()), qsizetype(s.buffer.size()));
    initDestination(info);
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    JpegEncoder::State& s = stateOf(info);
    // The last piece is usually a partial buffer: with 65000 of 65536 bytes free, 536 are
    // appended. Without this call, made from jpeg_finish_compress, the end of the file would be
    // lost.
    const size_t used = s.buffer.size() - s.destination.free_in_buffer;
    s.out.append(reinterpret_cast<const char*>(s.buffer.data()), qsizetype(used));
}

// Huffman tables made for the picture save a few per cent, but libjpeg then keeps every coefficient of
// the picture until the end; past this many pixels the standard tables are used.
constexpr long long kOptimizedPixels = 16'000'000;

// Factors are relative to the largest one: {2, 1, 1} keeps the first component whole and halves
// the others both ways. Call it after jpeg_set_colorspace, which resets them, with no more factors
// than components.
void setSampling(jpeg_compress_struct& info, std::initializer_list<int> factors)
{
    int i = 0;
    for (const int f : factors) {
        info.comp_info[i].h_samp_factor = f;
        info.comp_info[i].v_samp_factor = f;
        ++i;
    }
}

// The colour spaces in and out of libjpeg, and which components are kept at half size.
void setLayout(jpeg_compress_struct& info, JpegLayout layout)
{
    switch (layout) {
    case JpegLayout::Grey:
    case JpegLayout::Rgb:
        break; // libjpeg's defaults: JFIF, grey or YCbCr 4:2:0
    case JpegLayout::LuminanceFirst:
        jpeg_set_colorspace(&info, JCS_RGB);
        setSampling(info, {2, 1, 1});
        // The colour axes get the coarser tables, as chroma does.
        for (int i = 1; i < 3; ++i) {
            info.comp_info[i].quant_tbl_no = 1;
            info.comp_info[i].dc_tbl_no = 1;
            info.comp_info[i].ac_tbl_no = 1;
        }
        break;
    case JpegLayout::ThreeAsGiven:
        // libjpeg's untransformed RGB: Adobe's marker saying so, every component whole, one table.
        jpeg_set_colorspace(&info, JCS_RGB);
        break;
    case JpegLayout::Cmyk:
        jpeg_set_colorspace(&info, JCS_CMYK);
        // jpeg_set_colorspace turns this marker on for CMYK, so it has to be cleared afterwards.
        info.write_Adobe_marker = FALSE;
        break;
    case JpegLayout::CmykHalfColour:
        jpeg_set_colorspace(&info, JCS_YCCK);
        setSampling(info, {2, 1, 1, 1});
        break;
    }
}

bool startEncoding(JpegEncoder::State& s, int width, int height, JpegLayout layout, int quality)
{
    installTrap(*reinterpret_cast<jpeg_common_struct*>(&s.info), s.trap);
    if (setjmp(s.trap.jump))
        return false;
    jpeg_create_compress(&s.info);
    s.created = true;
    s.info.client_data = &s;
    s.destination.init_destination = initDestination;
    s.destination.empty_output_buffer = emptyBuffer;
    s.destination.term_destination = termDestination;
    s.info.dest = &s.destination;
    s.info.image_width = JDIMENSION(width);
    s.info.image_height = JDIMENSION(height);
    s.info.input_components = componentsOf(layout);
    // jpeg_set_defaults picks the stored colour space from this, so it is set first; the layout
    // and quality then override the defaults. All settings must be done before
    // jpeg_start_compress, which begins the output.
    s.info.in_color_space = outputSpace(s.info.input_components);
    jpeg_set_defaults(&s.info);
    setLayout(s.info, layout);
    // For CmykHalfColour a quality of 80 becomes 68; libjpeg raises results below 1 to 1. TRUE
    // caps the quantization entries at 255.
    jpeg_set_quality(&s.info, layout == JpegLayout::CmykHalfColour ? quality - 12 : quality, TRUE);
    // Widened before multiplying so large sizes do not overflow int; 4000 × 4000 is exactly the
    // limit and still qualifies.
    s.info.optimize_coding = (long long)width * height <= kOptimizedPixels;
    if (s.info.optimize_coding)
        jpeg_simple_progression(&s.info);
    jpeg_start_compress(&s.info, TRUE);
    return true;
}

bool writeScanline(JpegEncoder::State& s, const unsigned char* row)
{
    if (setjmp(s.trap.jump))
        return false;
    // libjpeg's row type is not const, but the encoder just reads from it.
    JSAMPROW line = const_cast<JSAMPROW>(row);
    return jpeg_write_scanlines(&s.info, &line, 1) == 1;
}

bool finishEncoding(JpegEncoder::State& s)
{
    if (setjmp(s.trap.jump))
        return false;
    jpeg_finish_compress(&s.info);
    return true;
}

} // namespace

int componentsOf(JpegLayout layout)
{
    switch (layout) {
    case JpegLayout::Grey:
        return 1;
    case JpegLayout::Rgb:
    case JpegLayout::LuminanceFirst:
    case JpegLayout::ThreeAsGiven:
        return 3;
    case JpegLayout::Cmyk:
    case JpegLayout::CmykHalfColour:
        return 4;
    }
    return 0;
}

JpegEncoder::JpegEncoder(int width, int height, JpegLayout layout, int quality) : d(std::make_unique<State>())
{
    // A size of zero or less fails before libjpeg is touched, and the flag then keeps writeRow and
    // finish away from the unset struct.
    d->failed = width <= 0 || height <= 0 || !startEncoding(*d, width, height, layout, quality);
}

JpegEncoder::~JpegEncoder() = default;

bool JpegEncoder::writeRow(const unsigned char* row)
{
    if (!d->failed && !writeScanline(*d, row))
        d->failed = true;
    return !d->failed;
}

std::optional<QByteArray> JpegEncoder::finish()
{
    // Every row must have been written, since libjpeg reports an error otherwise. The bytes are
    // complete only after finishEncoding flushes the buffer, and are then moved out, leaving the
    // encoder without them.
    if (d->failed || d->info.next_scanline != d->info.image_height || !finishEncoding(*d))
        return std::nullopt;
    return std::move(d->out);
}

doclibs::Jpeg doclibs::jpeg()
{
    return {.readHeader = &doclibs::readJpegHeader, .dataDamaged = &doclibs::jpegDataDamaged};
}

} // namespace platform
