// The receiver's reading of an answer, as a sender on the network sends it, handed over in two pieces
// (the first byte says where the input is cut).
#include "FuzzSupport.h"
#include "lan/HttpReply.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    // The first byte is the cut, so an empty input has none to read and size - 1 would wrap round.
    if (size == 0)
        return 0;
    const QByteArray stream = fuzzsupport::bytes(data + 1, size - 1);
    // The cut moves in steps of 16 and stops at the stream's end: a first byte of 2 splits 100
    // bytes into 32 and 68, while 255 leaves the second piece empty.
    const qsizetype cut = std::min<qsizetype>(data[0] * 16, stream.size());
    qint64 body = 0;
    lan::ReplyReader reader([&](const char*, qint64 n) {
        require(n > 0, "the body comes in pieces of at least a byte");
        body += n;
        return true;
    });
    const bool fed =
        reader.feed(stream.constData(), cut) && reader.feed(stream.constData() + cut, stream.size() - cut);
    // finish() is asked only when both pieces were accepted; a refusal of the first also skips the
    // second.
    const bool complete = fed && reader.finish();
    require(body <= stream.size(), "the body is never more than what arrived");
    require(fed || reader.fault() != lan::ReplyReader::Fault::None, "a refused answer names its fault");
    if (complete) {
        require(reader.headDone(), "a complete answer has a head");
        const lan::ReplyReader::Head& head = *reader.head();
        require(head.status >= 100 && head.status <= 999, "the status has three digits");
        // In HTTP, 204 and 304 carry no body, so a length stated there need not match.
        require(!head.length || head.status == 204 || head.status == 304 || *head.length == body,
                "a body with a length is exactly that long");
        require(!head.retryAfter || *head.retryAfter >= 0, "a time to come back is never in the past");
    }
    return 0;
}
