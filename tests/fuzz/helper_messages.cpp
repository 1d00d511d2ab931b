// Lines that arrive on the link between the program and its web helper: whatever the other end sends,
// a line is one message of the shared set or none, and a message read goes back out as the same.
#include "FuzzSupport.h"
#include "web/HelperProtocol.h"

#include <QJsonDocument>

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QJsonDocument document = QJsonDocument::fromJson(fuzzsupport::bytes(data, size));
    if (!document.isObject())
        return 0;
    const std::optional<HelperProtocol::Message> message = HelperProtocol::decode(document.object());
    if (!message)
        return 0;
    const QJsonObject encoded = HelperProtocol::encode(*message);
    require(encoded.value(QStringLiteral("k")) == document.object().value(QStringLiteral("k")),
            "a message keeps its kind");
    require(HelperProtocol::decode(encoded) == message, "a message read goes back out the same");
    return 0;
}
