// The receiver's opening of a download body, fed in pieces as the network delivers it. The first byte
// picks the form of the rest:
//  - even: the rest is a body as a peer sends it, cut into pieces of (first byte / 2 + 1) bytes;
//  - odd: the rest is plaintext, sealed here into frames of sizes the input chooses and then cut into
//    pieces, so the opener meets frames that authenticate: it must hand back exactly the plaintext.
#include "FuzzSupport.h"
#include "lan/SealedStream.h"

using fuzzsupport::require;

namespace {

platform::SymmetricKey fixedKey()
{
    std::array<unsigned char, 32> raw{};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(0x40 + i);
    return platform::SymmetricKey(raw);
}

bool counterNonces(unsigned char* out, std::size_t n)
{
    static quint64 counter = 0;
    ++counter;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(counter >> (8 * (i % 8)));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    if (size == 0)
        return 0;
    static const platform::SymmetricKey key = fixedKey();
    const unsigned mode = data[0];
    const QByteArray rest = fuzzsupport::bytes(data + 1, size - 1);
    const qsizetype piece = qsizetype(mode / 2) + 1;

    QByteArray body;
    QByteArray plain;
    if (mode % 2 == 0) {
        body = rest;
    } else {
        // Frame sizes come from the plaintext itself: each frame takes (its first byte + 1) bytes.
        platform::AesGcm gcm(key, counterNonces);
        plain = rest;
        for (qsizetype at = 0; at < plain.size();) {
            const qsizetype n = std::min<qsizetype>(qsizetype(quint8(plain[at])) + 1, plain.size() - at);
            const auto frame = lan::sealFrame(gcm, plain.mid(at, n));
            require(bool(frame), "sealing works");
            body += *frame;
            at += n;
        }
    }

    QByteArray opened;
    qint64 reported = -1;
    lan::FrameOpener opener(
        key, body.size(),
        [&](const char* bytes, qint64 n) {
            opened.append(bytes, n);
            return true;
        },
        [&](qint64 done, qint64) {
            require(done >= reported, "progress never goes back");
            reported = done;
        });
    bool fed = true;
    for (qsizetype at = 0; at < body.size() && fed; at += piece)
        fed = opener.feed(body.constData() + at, std::min(piece, body.size() - at));
    const bool finished = fed && opener.finish();
    require(opener.opened() == opened.size(), "the count of opened bytes");
    if (mode % 2 == 1) {
        require(finished, "a body of whole frames opens");
        require(opened == plain, "the plaintext comes back unchanged");
    }
    const auto whole = lan::openBody(body, key);
    require(bool(whole) == finished, "a whole body opens exactly when its pieces do");
    if (whole)
        require(*whole == opened, "the whole body and its pieces open alike");
    return 0;
}
