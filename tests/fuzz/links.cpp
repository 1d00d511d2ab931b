// Links pasted or received from others: a LAN link (whose host decides whether it may be fetched at
// all) and a data link handed over by the town page.
#include "FuzzSupport.h"
#include "app/Config.h"
#include "lan/LanTransfer.h"
#include "web/PageBridge.h"

#include <QHostAddress>

using fuzzsupport::require;

namespace {

// Whether the address the download would really connect to is one the private rule allows.
bool connectsPrivately(const QUrl& url)
{
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    return address.isLoopback() || address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    const QString text = QString::fromUtf8(fuzzsupport::bytes(data, size));

    if (const auto parsed = LanTransfer::parse(text)) {
        if (parsed->key)
            require(LanTransfer::hexKey(LanTransfer::hex(*parsed->key)) == parsed->key, "a key's hex form");
        if (LanTransfer::isPrivate(parsed->host))
            require(connectsPrivately(Config::strictUrl(parsed->base)),
                    "a link allowed as private connects to a private address");
    }

    const PageBridge::DataUrl decoded = PageBridge::decodeDataUrl(text);
    require((decoded.status == PageBridge::DataUrl::Status::Ok) == !decoded.bytes.isEmpty(),
            "decoded data is there exactly when it decoded");
    return 0;
}
