// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PictureColours.h"

#include "platform/PictureRows.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <qpdf/QPDF.hh>
#include <string>
#include <vector>

namespace platform {

// Reduces a PDF colour space to what a picture's decoding needs: the components of a pixel,
// whether they are Lab or two inks, and for an indexed space its palette and base. colourSpaceOf
// takes names and arrays, and passes indexed ones to indexedSpace, which calls it back for the
// base with indexing refused, so the recursion ends there. A space that cannot be used comes back
// with no components. layoutFor picks a JPEG layout from the number of colours, and
// withUnpaintedInk gives a two-ink space the third component that a three-component JPEG brings
// along.
ColourSpace withComponents(int n)
{
    ColourSpace space;
    space.components = n;
    return space;
}

namespace {

// Inline pictures may shorten the names of spaces, an indexed space's base included.
std::string fullName(const std::string& name)
{
    if (name == "/G")
        return "/DeviceGray";
    if (name == "/RGB")
        return "/DeviceRGB";
    if (name == "/CMYK")
        return "/DeviceCMYK";
    if (name == "/I")
        return "/Indexed";
    return name;
}

ColourSpace deviceSpace(const std::string& name)
{
    // Only the array form of /Separation gets here, and its single ink is the one component;
    // colourSpaceOf turns the bare name away first.
    if (name == "/DeviceGray" || name == "/CalGray" || name == "/Separation")
        return withComponents(1);
    if (name == "/Lab") {
        ColourSpace lab = withComponents(3);
        lab.lab = true;
        return lab;
    }
    if (name == "/DeviceRGB" || name == "/CalRGB")
        return withComponents(3);
    if (name == "/DeviceCMYK")
        return withComponents(4);
    // Names not listed, /Pattern or a bare /Indexed among them, end up without components.
    return {};
}

// Indexed spaces refer to their base space, which may not be indexed again.
ColourSpace indexedSpace(QPDFObjectHandle space);

} // namespace

ColourSpace colourSpaceOf(QPDFObjectHandle space, bool allowIndexed)
{
    if (space.isName())
        return space.getName() == "/Separation" ? ColourSpace{} : deviceSpace(fullName(space.getName()));
    if (!space.isArray() || space.getArrayNItems() < 1 || !space.getArrayItem(0).isName())
        return {};
    const std::string family = fullName(space.getArrayItem(0).getName());
    if (family == "/ICCBased") {
        QPDFObjectHandle profile = space.getArrayItem(1);
        const long long n = profile.isStream() ? integerOf(profile.getDict(), "/N") : 0;
        return n == 1 || n == 3 || n == 4 ? withComponents(int(n)) : ColourSpace{};
    }
    if (family == "/DeviceN") {
        QPDFObjectHandle inks = space.getArrayItem(1);
        const int n = inks.isArray() ? inks.getArrayNItems() : 0;
        // layoutFor takes whatever is not 1, 2 or 3 for CMYK, so higher counts have to be stopped
        // here.
        if (n < 1 || n > 4)
            return {};
        ColourSpace deviceN = withComponents(n);
        deviceN.twoInks = n == 2;
        return deviceN;
    }
    if (family == "/Indexed")
        return allowIndexed ? indexedSpace(space) : ColourSpace{};
    return deviceSpace(family);
}

namespace {

ColourSpace indexedSpace(QPDFObjectHandle space)
{
    if (space.getArrayNItems() != 4)
        return {};
    ColourSpace indexed;
    indexed.base = space.getArrayItem(1);
    // The base becomes the picture's own space once its colours are looked up: it is written out in full.
    if (indexed.base.isName())
        indexed.base = QPDFObjectHandle::newName(fullName(indexed.base.getName()));
    // An indexed base comes back without components here and is refused by the check below.
    const ColourSpace base = colourSpaceOf(indexed.base, false);
    QPDFObjectHandle highest = space.getArrayItem(2);
    if (base.components == 0 || !highest.isInteger() || highest.getIntValue() < 0 ||
        highest.getIntValue() > 255)
        return {};
    // One entry for each index from 0 to the highest: 255 over an RGB base gives 256 * 3 = 768
    // bytes.
    const qsizetype size = qsizetype(highest.getIntValue() + 1) * base.components;
    QPDFObjectHandle lookup = space.getArrayItem(3);
    if (lookup.isString()) {
        const std::string table = lookup.getStringValue();
        indexed.palette = QByteArray(table.data(), qsizetype(std::min<size_t>(table.size(), size_t(size))));
    } else if (lookup.isStream()) {
        // The 4096 bytes to spare let a stream with some surplus after its table still be read;
        // left() then cuts the surplus off.
        SmallData table(size_t(size) + 4096);
        bool filtered = false;
        if (!lookup.pipeStreamData(&table, &filtered, 0, qpdf_dl_generalized, true))
            return {};
        indexed.palette = table.data().left(size);
    } else {
        return {};
    }
    // Viewers take missing entries as 0.
    indexed.palette.append(QByteArray(size - indexed.palette.size(), '\0'));
    // A pixel is a single index; the count, Lab and two-ink facts of the colours it stands for
    // come from the base.
    indexed.components = 1;
    indexed.baseComponents = base.components;
    indexed.lab = base.lab;
    indexed.twoInks = base.twoInks;
    return indexed;
}

} // namespace

JpegLayout layoutFor(int colours, bool lab)
{
    switch (colours) {
    case 1:
        return JpegLayout::Grey;
    case 2:
        // Two inks travel in a three-component JPEG, unconverted; withUnpaintedInk makes the space
        // that ignores the third.
        return JpegLayout::ThreeAsGiven;
    case 3:
        return lab ? JpegLayout::LuminanceFirst : JpegLayout::Rgb;
    default:
        return JpegLayout::CmykHalfColour;
    }
}

namespace {

// A transform's table or program, decoded, when it is no larger than `cap`.
std::optional<QByteArray> functionData(QPDFObjectHandle function, size_t cap)
{
    SmallData data(cap);
    bool filtered = false;
    try {
        if (!function.pipeStreamData(&data, &filtered, 0, qpdf_dl_generalized, true))
            return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    return data.data();
}

// The numbers of an array with `more` after them; nothing when it holds anything else.
std::optional<QPDFObjectHandle> extended(QPDFObjectHandle array, std::initializer_list<long long> more)
{
    // Works on a copy of the items, so the source's array stays as it was: [0 1 0 1] with {0, 1}
    // becomes [0 1 0 1 0 1].
    if (!array.isArray())
        return std::nullopt;
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    for (QPDFObjectHandle& item : items)
        if (!item.isNumber())
            return std::nullopt;
    for (const long long v : more)
        items.push_back(QPDFObjectHandle::newInteger(v));
    return QPDFObjectHandle::newArray(items);
}

// A PostScript calculator whose program first drops the last of its inputs.
QPDFObjectHandle calculatorIgnoringThird(QPDF& pdf, QPDFObjectHandle tint, const QPDFObjectHandle& domain)
{
    const std::optional<QByteArray> program = functionData(tint, 1 << 20);
    const qsizetype open = program ? program->indexOf('{') : -1;
    const qsizetype close = program ? program->lastIndexOf('}') : -1;
    if (open < 0 || close <= open)
        return {};
    // Inputs are pushed in order, so the third lies on top: "{exch pop}" becomes "{pop exch pop}",
    // and the old program finds the two inputs it expects.
    const QByteArray body = "{pop " + program->mid(open + 1, close - open - 1) + '}';
    QPDFObjectHandle function = pdf.newStream(body.toStdString());
    QPDFObjectHandle dict = function.getDict();
    dict.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(4));
    dict.replaceKey("/Domain", domain);
    dict.replaceKey("/Range", tint.getDict().getKey("/Range"));
    return function;
}

// A sampled function with a third input of two samples, each end holding the whole table.
QPDFObjectHandle tableIgnoringThird(QPDF& pdf, QPDFObjectHandle tint, const QPDFObjectHandle& domain)
{
    QPDFObjectHandle old = tint.getDict();
    std::optional<QPDFObjectHandle> size = extended(old.getKey("/Size"), {2});
    QPDFObjectHandle range = old.getKey("/Range");
    const long long bits = integerOf(old, "/BitsPerSample");
    if (!size || size->getArrayNItems() != 3 || !range.isArray() || bits < 1 || bits > 32)
        return {};
    // Counts bits, first for one grid point, then for the grid: 4 outputs of 8 bits on 16 by 16
    // points make 32 * 256 = 8192 bits, or 1024 bytes. The limit on each size keeps the product
    // within 64 bits: 4 outputs of 32 bits reach 2^55 at most.
    long long samples = range.getArrayNItems() / 2 * bits;
    for (int i = 0; i < 2; ++i) {
        QPDFObjectHandle n = size->getArrayItem(i);
        if (!n.isInteger() || n.getIntValue() < 1 || n.getIntValue() > (1 << 24))
            return {};
        samples *= n.getIntValue();
    }
    // The table is repeated as bytes: it must end on a whole byte.
    constexpr long long kCap = 16LL << 20;
    const std::optional<QByteArray> table = functionData(tint, size_t(kCap));
    // With 36 bits, say, the second copy would have to start in the middle of a byte, so such a
    // table is refused.
    if (samples % 8 != 0 || samples / 8 > kCap || !table || table->size() < samples / 8)
        return {};
    const QByteArray once = table->left(qsizetype(samples / 8));
    // The first input varies fastest in a sample table and the last slowest, so two whole tables
    // in a row are the two samples of the third input. As both are equal, interpolating between
    // them changes nothing.
    QPDFObjectHandle function = pdf.newStream((once + once).toStdString());
    QPDFObjectHandle dict = function.getDict();
    for (const char* key : {"/FunctionType", "/BitsPerSample", "/Range", "/Order", "/Decode"})
        if (old.hasKey(key))
            dict.replaceKey(key, old.getKey(key));
    dict.replaceKey("/Size", *size);
    dict.replaceKey("/Domain", domain);
    // Without /Encode, the default maps the third input to 0 up to its size less one, the same 0
    // to 1 that is added here.
    if (old.hasKey("/Encode")) {
        const std::optional<QPDFObjectHandle> encode = extended(old.getKey("/Encode"), {0, 1});
        if (!encode)
            return {};
        dict.replaceKey("/Encode", *encode);
    }
    return function;
}

} // namespace

QPDFObjectHandle withUnpaintedInk(QPDF& pdf, QPDFObjectHandle space)
{
    if (!space.isArray() || space.getArrayNItems() < 4 || space.getArrayNItems() > 5)
        return {};
    QPDFObjectHandle inks = space.getArrayItem(1);
    QPDFObjectHandle tint = space.getArrayItem(3);
    if (!inks.isArray() || inks.getArrayNItems() != 2 || !tint.isStream())
        return {};
    std::optional<QPDFObjectHandle> domain = extended(tint.getDict().getKey("/Domain"), {0, 1});
    // Six numbers are three pairs, so the transform had exactly two inputs, one for each ink.
    if (!domain || domain->getArrayNItems() != 6)
        return {};
    const long long type = integerOf(tint.getDict(), "/FunctionType");
    // Only these two types are rewritten; the exponential and stitching types take a single input
    // and cannot serve two inks.
    QPDFObjectHandle function = type == 4   ? calculatorIgnoringThird(pdf, tint, *domain)
                                : type == 0 ? tableIgnoringThird(pdf, tint, *domain)
                                            : QPDFObjectHandle();
    if (!function.isInitialized())
        return {};
    std::vector<QPDFObjectHandle> three = inks.getArrayAsVector();
    // /None is the colorant name that leaves no mark, and the new function drops its value as
    // well.
    three.push_back(QPDFObjectHandle::newName("/None"));
    std::vector<QPDFObjectHandle> items = space.getArrayAsVector();
    // Only the inks and the transform are exchanged, in a new array; the alternate space and a
    // fifth item, the attributes, carry over.
    items[1] = QPDFObjectHandle::newArray(three);
    items[3] = function;
    return QPDFObjectHandle::newArray(items);
}

} // namespace platform
