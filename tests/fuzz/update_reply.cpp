// The update check's reply: the server's version file as it arrives in pieces (the first byte of the
// input sets their size), read within its bound, and its version compared with ours.
#include "FuzzSupport.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/Prefs.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    if (size == 0)
        return 0;
    const QByteArray body = fuzzsupport::bytes(data + 1, size - 1);
    const qsizetype piece = 1 + data[0] * 97;
    Prefs::UpdateReplyBody reply;
    bool whole = true;
    for (qsizetype at = 0; at < body.size() && whole; at += piece)
        whole = reply.take(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
    require(whole == (body.size() <= Prefs::kMaxUpdateReplyBytes),
            "the body is kept exactly up to its bound");
    require(!reply.whole() || *reply.whole() == body, "a body within the bound is kept whole");
    const auto info = Prefs::parseUpdateReply(reply.whole());
    if (info) {
        for (const QString& text : {info->version, info->note}) {
            require(text.toUtf8().size() <= platform::kDisplayBytes, "a shown text fits its bytes");
            require(platform::characterCount(text) <= platform::kDisplayCharacters,
                    "a shown text fits its characters");
        }
        const bool later = Prefs::newer(info->version, Config::version());
        require(!(later && Prefs::newer(Config::version(), info->version)), "versions are ordered one way");
        require(!Prefs::newer(info->version, info->version), "no version is later than itself");
    }
    return 0;
}
