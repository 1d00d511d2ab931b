// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/ContentStreamReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// No operator the readers follow takes more operands than this.
constexpr size_t kKeptOperands = 6;
// Longer names, numbers or keywords are junk; their tail is dropped.
constexpr size_t kLongestToken = 4096;

bool isSpace(unsigned char c)
{
    // PDF counts NUL as white space, which std::isspace does not.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// A name's #xx escapes resolved.
std::string decodedName(const std::string& raw)
{
    std::string name;
    name.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // "A#20B" becomes "A B"; a '#' without two hex digits behind it stays as it is. The casts
        // matter because isxdigit is undefined for negative char values.
        if (raw[i] == '#' && i + 2 < raw.size() && std::isxdigit((unsigned char)raw[i + 1]) &&
            std::isxdigit((unsigned char)raw[i + 2])) {
            name += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += raw[i];
        }
    }
    return name;
}

// The token as a number, when it is one.
bool parseNumber(const std::string& token, double& value)
{
    const char* begin = token.data();
    const char* end = begin + token.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over first.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return false;
    const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::fixed);
    // The whole token must be used up: "1e5" stops at the 'e' in fixed format and so is no number.
    return r.ec == std::errc() && r.ptr == end;
}

long long numberOf(const ContentOperand& operand)
{
    // Written as !(x >= 0) so that NaN is turned away too. The upper bound keeps the size
    // arithmetic in beginInlineData() within long long: a row has at most 1e9 * 4 * 16 bits.
    if (operand.kind != ContentOperand::Kind::Number || !(operand.number >= 0) || operand.number > 1e9)
        return 0;
    return (long long)operand.number;
}

// Components of an inline image's colour space, when it is a device space or an indexed one; 0 when it
// names a space of the resources, whose size this reader cannot know.
int inlineComponents(const ContentOperand& space)
{
    // For an array this is its first name, so [/Indexed /DeviceRGB ...] counts one component, the
    // index, and not the three of its base space.
    const std::string& n = space.name;
    if (n == "G" || n == "DeviceGray" || n == "I" || n == "Indexed")
        return 1;
    if (n == "RGB" || n == "DeviceRGB")
        return 3;
    if (n == "CMYK" || n == "DeviceCMYK")
        return 4;
    return 0;
}

} // namespace

// The null next pipeline makes this the end of the chain. The handler is held by reference and
// must outlive the reader.
ContentStreamReader::ContentStreamReader(ContentHandler& handler, long long limit)
    : Pipeline("content stream reader", nullptr), handler_(handler), limit_(limit)
{
}

void ContentStreamReader::beginStream()
{
    // Streams split only between tokens.
    if (state_ == State::Normal)
        take(' ');
}

void ContentStreamReader::write(unsigned char const* data, size_t len)
{
    // Compared by subtraction so that the sum cannot overflow. A block that would pass the limit
    // is refused whole: with a limit of 100 and 90 bytes read, a block of 11 throws, none of it is
    // parsed and bytesRead_ stays 90.
    if ((long long)len > limit_ - bytesRead_) {
        overLimit_ = true;
        throw std::length_error("content past its limit");
    }
    bytesRead_ += (long long)len;
    for (size_t i = 0; i < len; ++i)
        take(data[i]);
}

void ContentStreamReader::finish()
{
    if (state_ == State::InlineData) {
        // "EI" counts only once the byte after it is seen. When the stream ends right there, a
        // made-up space stands in for that byte, so the image is still reported.
        if (inlineTail_ == 3)
            inlineData(' ');
        return;
    }
    if (state_ == State::Normal)
        take(' ');
}

void ContentStreamReader::take(unsigned char c)
{
    switch (state_) {
    case State::Comment:
        if (c == '\r' || c == '\n')
            state_ = State::Normal;
        return;
    case State::String:
        takeInString(c);
        return;
    case State::HexString:
        if (c == '>') {
            state_ = State::Normal;
            // The digits are dropped, but an empty operand takes the string's place so that the
            // operands around it keep their positions.
            operand({});
        }
        return;
    case State::InlineData:
        inlineData(c);
        return;
    case State::Normal:
        takeNormal(c);
        return;
    }
}

void ContentStreamReader::takeInString(unsigned char c)
{
    // The byte after a backslash is passed over unread, so an escaped parenthesis does not count.
    // In (a\)b(c)d) the depth goes 1, 2, 1, 0 and the string ends at the last parenthesis.
    if (escaped_) {
        escaped_ = false;
    } else if (c == '\\') {
        escaped_ = true;
    } else if (c == '(') {
        ++stringDepth_;
    } else if (c == ')' && --stringDepth_ == 0) {
        state_ = State::Normal;
        operand({});
    }
}

void ContentStreamReader::takeNormal(unsigned char c)
{
    // A waiting '<' or '>' is settled by the byte after it, before that byte can be read as
    // anything else. This also works when the two arrive in different write() calls.
    if (pendingAngle_ && takeAngle(c))
        return;
    if (isSpace(c)) {
        endToken();
        return;
    }
    if (!isDelimiter(c)) {
        if (token_.size() < kLongestToken)
            token_ += char(c);
        return;
    }
    // A delimiter ends the token before it without any white space: "12/Im0" is a number and then
    // a name.
    endToken();
    switch (c) {
    case '%':
        state_ = State::Comment;
        break;
    case '(':
        state_ = State::String;
        stringDepth_ = 1;
        escaped_ = false;
        break;
    case '<':
    case '>':
        pendingAngle_ = char(c);
        break;
    case '[':
        nesting_.push_back('[');
        break;
    case ']':
        closeNested();
        break;
    case '/':
        // Set apart from the token's text so that a bare slash still yields a name, an empty one.
        tokenIsName_ = true;
        break;
    default: // braces and a lone ')' mean nothing in a content stream
        break;
    }
}

// After a '<' or '>': "<<" opens a dictionary, ">>" closes one, '<' and anything else starts a hex string,
// a lone '>' is junk. True when `c` was taken up here.
bool ContentStreamReader::takeAngle(unsigned char c)
{
    // Cleared before anything else, so a lone '>' is forgotten and `c` is then read as usual by
    // takeNormal().
    const char pending = std::exchange(pendingAngle_, 0);
    if (pending == '<' && c == '<') {
        nesting_.push_back('<');
        return true;
    }
    if (pending == '>' && c == '>') {
        closeNested();
        return true;
    }
    if (pending == '<') {
        state_ = State::HexString;
        // `c` already belongs to the hex string and is handed on in the new state; for "<>" it
        // closes the string at once.
        take(c);
        return true;
    }
    return false;
}

void ContentStreamReader::endToken()
{
    if (token_.empty() && !tokenIsName_)
        return;
    const std::string token = std::exchange(token_, std::string());
    if (std::exchange(tokenIsName_, false)) {
        ContentOperand name;
        name.kind = ContentOperand::Kind::Name;
        name.name = decodedName(token);
        operand(std::move(name));
        return;
    }
    ContentOperand number;
    if (parseNumber(token, number.number)) {
        number.kind = ContentOperand::Kind::Number;
        operand(std::move(number));
        return;
    }
    // A malformed number such as "1.2.3" holds its place as an operand instead of being reported
    // as an operator. Bare words inside brackets are likewise part of the array or dictionary.
    const bool numberLike =
        (token[0] >= '0' && token[0] <= '9') || token[0] == '+' || token[0] == '-' || token[0] == '.';
    if (numberLike || token == "true" || token == "false" || token == "null" || !nesting_.empty()) {
        operand({});
        return;
    }
    keyword(token);
}

void ContentStreamReader::operand(ContentOperand value)
{
    // Of everything inside brackets only the first name is remembered; closeNested() puts it on
    // the single operand that stands for the whole.
    if (!nesting_.empty()) {
        if (value.kind == ContentOperand::Kind::Name && nestedFirstName_.empty())
            nestedFirstName_ = value.name;
        return;
    }
    std::vector<ContentOperand>& list = inInlineDictionary_ ? inlineEntries_ : operands_;
    // The oldest operand makes room, so the ones nearest the operator survive: of eight numbers
    // before it, the last six reach the handler.
    if (!inInlineDictionary_ && list.size() == kKeptOperands)
        list.erase(list.begin());
    // An inline image's dictionary is short; a longer one is junk and only its start counts.
    if (list.size() < 64)
        list.push_back(std::move(value));
}

// Mismatched brackets close whatever is open, as viewers do.
void ContentStreamReader::closeNested()
{
    if (nesting_.empty())
        return;
    // Popped before operand() is called below, which would otherwise take the finished array for
    // something nested and drop it. Inner brackets close silently: [/A [/B] 5] gives one operand
    // named "A".
    nesting_.pop_back();
    if (!nesting_.empty())
        return;
    ContentOperand whole;
    whole.name = std::exchange(nestedFirstName_, std::string());
    operand(std::move(whole));
}

void ContentStreamReader::keyword(const std::string& word)
{
    // Between BI and ID other keywords are ignored, and nothing goes to the handler.
    if (inInlineDictionary_) {
        if (word == "ID")
            beginInlineData();
        return;
    }
    if (word == "BI") {
        inInlineDictionary_ = true;
        inlineEntries_.clear();
        operands_.clear();
        return;
    }
    // The handler sees the list itself, which is emptied right after the call; whatever it wants
    // to keep it must copy.
    handler_.onOperator(word, operands_);
    operands_.clear();
}

void ContentStreamReader::beginInlineData()
{
    inInlineDictionary_ = false;
    inlineImage_ = InlineImage();
    long long bits = 0;
    int components = 0;
    bool filtered = false;
    bool mask = false;
    // Entries are read as key and value pairs; a last key without a value is ignored.
    for (size_t i = 0; i + 1 < inlineEntries_.size(); i += 2) {
        const std::string& key = inlineEntries_[i].name;
        const ContentOperand& value = inlineEntries_[i + 1];
        if (key == "W" || key == "Width")
            inlineImage_.width = numberOf(value);
        else if (key == "H" || key == "Height")
            inlineImage_.height = numberOf(value);
        else if (key == "BPC" || key == "BitsPerComponent")
            bits = numberOf(value);
        else if (key == "CS" || key == "ColorSpace")
            components = inlineComponents(value);
        else if (key == "F" || key == "Filter")
            filtered = true;
        else if (key == "IM" || key == "ImageMask")
            mask = true; // only "true" makes sense; a false flag merely leaves the size unknown
    }
    inlineEntries_.clear();
    // A mask has one bit per pixel whatever the dictionary says of depth and colour space.
    if (mask) {
        bits = 1;
        components = 1;
    }
    inlineKnownBytes_ = -1;
    if (!filtered && components > 0 && bits > 0 && bits <= 16 && inlineImage_.width > 0 &&
        inlineImage_.height > 0) {
        // Rows are padded to whole bytes: a mask 10 pixels wide takes (10 + 7) / 8 = 2 bytes a
        // row, 10 bytes for 5 rows. A size above the limit is left unknown, and the end is then
        // found by searching for EI.
        const long long rowBytes = (inlineImage_.width * components * bits + 7) / 8;
        if (inlineImage_.height <= limit_ / std::max(1LL, rowBytes))
            inlineKnownBytes_ = rowBytes * inlineImage_.height;
    }
    state_ = State::InlineData;
    inlineTail_ = 0;
    inlineSkipSpace_ = true;
}

void ContentStreamReader::inlineData(unsigned char c)
{
    if (std::exchange(inlineSkipSpace_, false) && isSpace(c))
        return;
    // With a known size the bytes are only counted, so an " EI " that happens to occur in the
    // pixels does not end the image.
    if (inlineKnownBytes_ >= 0) {
        if (inlineImage_.dataBytes < inlineKnownBytes_) {
            ++inlineImage_.dataBytes;
            return;
        }
        // The data is complete: what follows is the white space before EI.
        inlineKnownBytes_ = -1;
        inlineTail_ = 1;
    }
    if (inlineTail_ == 3) {
        // The closing " EI" was counted as data and is taken off again: "ab EI" counted 5 bytes,
        // of which 2 are data. The state must change before take(), which would otherwise lead
        // back here; `c` may itself open the next token.
        if (isSpace(c) || isDelimiter(c)) {
            inlineImage_.dataBytes = std::max(0LL, inlineImage_.dataBytes - 3);
            state_ = State::Normal;
            handler_.onInlineImage(inlineImage_);
            take(c);
            return;
        }
        // "EI" was the start of something longer, so it stays counted as data and the search goes
        // on with `c`.
        inlineTail_ = 0;
    }
    ++inlineImage_.dataBytes;
    if (isSpace(c))
        inlineTail_ = 1;
    else if (c == 'E' && inlineTail_ == 1)
        inlineTail_ = 2;
    else if (c == 'I' && inlineTail_ == 2)
        inlineTail_ = 3;
    else
        inlineTail_ = 0;
}

} // namespace platform
