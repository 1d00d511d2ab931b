#pragma once

#include <qpdf/Pipeline.hh>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One operand of a content-stream operator, as much of it as the readers of placements need: numbers and
// names in full, anything else (strings, arrays, dictionaries, booleans) only as "something".
struct ContentOperand {
    enum class Kind { Number, Name, Other };
    Kind kind = Kind::Other;
    double number = 0;
    std::string name; // a name without its slash; for an array, its first name, if any
};

// An inline image as its dictionary states it (abbreviated or full keys); 0 or empty where not stated.
struct InlineImage {
    long long width = 0;
    long long height = 0;
    long long dataBytes = 0; // bytes between ID and EI
};

// What a content stream does, operator by operator.
class ContentHandler {
public:
    virtual ~ContentHandler() = default;
    // `operands` are the operator's operands in order; at most the last six are kept.
    virtual void onOperator(std::string_view op, const std::vector<ContentOperand>& operands) = 0;
    virtual void onInlineImage(const InlineImage& image) = 0;
};

// Reads a page's or form's content as it streams by (a qpdf pipeline fed with the decoded data), so no
// content stream is ever held whole: the memory it takes is a few short tokens, whatever the size of the
// stream. Several streams may be fed one after another into one reader: a page's content may be split
// anywhere between them. All the streams fed in are counted together against `limit` decoded bytes; past
// it, reading stops (the write that passes it throws, which ends qpdf's decoding) and overLimit() says so.
//
// Lenient as viewers are: a token it does not know is taken for an operator, and unbalanced brackets
// end at the stream's end. Inline image data is skipped by its size where the dictionary allows
// computing it, else up to the first "EI" that stands as a word of its own.
class ContentStreamReader final : public Pipeline {
public:
    ContentStreamReader(ContentHandler& handler, long long limit);

    // Starts a new stream (the tokens of the previous one go on).
    void beginStream();
    bool overLimit() const { return overLimit_; }
    // Decoded bytes read, of all the streams.
    long long bytesRead() const { return bytesRead_; }

    void write(unsigned char const* data, size_t len) override;
    // Ends the last token.
    void finish() override;

private:
    enum class State { Normal, Comment, String, HexString, InlineData };
    void take(unsigned char c);
    void takeInString(unsigned char c);
    void takeNormal(unsigned char c);
    bool takeAngle(unsigned char c);
    void endToken();
    void operand(ContentOperand operand);
    void keyword(const std::string& word);
    void closeNested();
    void beginInlineData();
    void inlineData(unsigned char c);

    ContentHandler& handler_;
    long long limit_;
    long long bytesRead_ = 0;
    bool overLimit_ = false;

    State state_ = State::Normal;
    std::string token_;
    bool tokenIsName_ = false;
    int stringDepth_ = 0;
    bool escaped_ = false;
    char pendingAngle_ = 0; // a '<' or '>' that may start or end a dictionary
    // Arrays and dictionaries under way: each counts as one operand when it closes.
    std::vector<char> nesting_;
    std::string nestedFirstName_;
    std::vector<ContentOperand> operands_;

    // Inline images: the dictionary between BI and ID, then the data.
    bool inInlineDictionary_ = false;
    std::vector<ContentOperand> inlineEntries_;
    InlineImage inlineImage_;
    long long inlineKnownBytes_ = -1; // the data's size when the dictionary gives it
    int inlineTail_ = 0;              // how much of a closing " EI" has been seen
    bool inlineSkipSpace_ = false;
};

} // namespace platform
