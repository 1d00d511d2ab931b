// The share server's reading of a request head, as a peer on the network sends it. The server hands
// over at most kMaxHead bytes; one share exists, of 1000 bytes.
#include "FuzzSupport.h"
#include "lan/HttpHead.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QByteArray head = fuzzsupport::bytes(data, std::min<size_t>(size, lan::kMaxHead));
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const lan::Answer answer = lan::answerHead(head, [&](const QString& asked) {
        std::optional<LanTransfer::Share> share;
        if (asked == id) {
            share.emplace();
            share->id = id;
            share->size = 1000;
        }
        return share;
    });
    if (answer.status == lan::Status::Ok) {
        require(answer.share && answer.share->id == id, "an answer of 200 names the share");
        require(answer.start >= 0 && answer.start < 1000, "a start lies inside the file");
        require(lan::successHead(answer.share->size, answer.start).startsWith("HTTP/1.1 200 OK\r\n"),
                "the success head");
    } else {
        require(!answer.share, "a refusal names no share");
        require(lan::refusalHead(answer.status).startsWith("HTTP/1.1 "), "the refusal head");
    }
    return 0;
}
