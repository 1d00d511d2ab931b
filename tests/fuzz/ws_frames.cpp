// The reading of a WebSocket server's frames as the bytes come off the connection. The first byte of
// the input gives the size of the pieces the rest arrives in: what is read must not depend on it.
#include "FuzzSupport.h"
#include "platform/WsFrames.h"

using fuzzsupport::require;
using platform::WsFrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    if (size == 0)
        return 0;
    const qsizetype piece = data[0] + 1;
    const QByteArray bytes = fuzzsupport::bytes(data + 1, size - 1);
    constexpr quint64 kCap = 4096; // small, so that skipping a message over the cap is reached

    WsFrameReader whole(kCap);
    const std::vector<WsFrameReader::Message> messages = whole.read(bytes);
    WsFrameReader pieces(kCap);
    std::vector<WsFrameReader::Message> inPieces;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const auto some = pieces.read(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        inPieces.insert(inPieces.end(), some.begin(), some.end());
    }
    require(messages == inPieces, "the messages do not depend on how the bytes were cut");

    for (size_t i = 0; i < messages.size(); ++i) {
        using Kind = WsFrameReader::Kind;
        const WsFrameReader::Message& m = messages[i];
        if (m.kind == Kind::Text || m.kind == Kind::Binary)
            require(quint64(m.payload.size()) <= kCap, "a message is at most the cap");
        else if (m.kind == Kind::Broken)
            require(i + 1 == messages.size(), "nothing is read after broken framing");
        else
            require(m.payload.size() <= 125, "a control frame carries at most 125 bytes");
    }
    return 0;
}
