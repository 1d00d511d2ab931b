// The link text and its parts: key in hex, reading a pasted link, the private-address rule and this
// machine's LAN address.
#include "lan/LanTransfer.h"
#include "platform/TextRules.h"
#include "session/Config.h"

namespace {

// Returns -1 for anything but an ASCII hex digit, so callers must check before they combine
// digits.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Four decimal numbers 0-255 separated by dots, written the one way an address is written: a name
// like "10.0.0.1.example.com" or a form the resolver reads differently ("010.0.0.1" is octal to it,
// "10.1" is 10.0.0.1) is not an address here.
std::optional<std::array<int, 4>> literalIPv4(const QString& host)
{
    const QStringList pieces = host.split(u'.');
    if (pieces.size() != 4)
        return std::nullopt;
    std::array<int, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        const QString& piece = pieces.at(i);
        // split keeps empty pieces, so "1..2.3" has four and is refused here. Three digits at most
        // also keep value within 999, far from overflow.
        if (piece.isEmpty() || piece.size() > 3 || (piece.size() > 1 && piece.front() == u'0'))
            return std::nullopt;
        int value = 0;
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        numbers[i] = value;
    }
    return numbers;
}

// The host as the link writes it, between "http://" (and any "user@") and the port or path. QUrl hands
// back a normalised host ("10.1" and "0x0a.0.0.1" become 10.0.0.1, "LOCALHOST" becomes localhost), but
// the private-address rule is for the text itself.
QString writtenHost(const QString& base)
{
    QString authority = base.mid(base.indexOf(QLatin1String("://")) + 3);
    for (const QChar end : {u'/', u'?'}) {
        const qsizetype at = authority.indexOf(end);
        if (at >= 0)
            authority.truncate(at);
    }
    authority.remove(0, authority.lastIndexOf(u'@') + 1);
    // A bracketed IPv6 host has colons of its own, so it is taken before the port is looked for:
    // "[::1]:80" gives "::1".
    if (authority.startsWith(u'['))
        return authority.mid(1, authority.indexOf(u']') - 1);
    const qsizetype colon = authority.lastIndexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

bool isPrivateRange(const std::array<int, 4>& n)
{
    return n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168);
}

// Goes by name prefix, in lower case: "en0", "enp3s0", "eth0" and "wlan0" pass, while "tun0" and
// "docker0" do not.
bool isLanInterface(const QString& name)
{
    return name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth")) ||
           name.startsWith(QLatin1String("wl"));
}

} // namespace

// High half first, so byte 0xa7 becomes "a7". hexKey reads this back and insists on 64 digits for
// 32 bytes; a change of key size has to reach both.
QString LanTransfer::hex(const platform::SymmetricKey& key)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(64);
    for (std::size_t i = 0; i < platform::SymmetricKey::kSize; ++i) {
        out += QLatin1Char(digits[key.data()[i] >> 4]);
        out += QLatin1Char(digits[key.data()[i] & 0x0f]);
    }
    return out;
}

// One bad digit refuses the whole text; no partly filled key is returned. Upper case digits are
// read too, though hex writes lower case.
std::optional<platform::SymmetricKey> LanTransfer::hexKey(const QString& text)
{
    if (text.size() != 64)
        return std::nullopt;
    platform::SymmetricKey key;
    for (int i = 0; i < 32; ++i) {
        const int high = hexDigit(text.at(2 * i));
        const int low = hexDigit(text.at(2 * i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        key.data()[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return key;
}

std::optional<LanTransfer::Parsed> LanTransfer::parse(const QString& link)
{
    const QString text = platform::trimmedWhitespaceAndNewlines(link);
    // Lowered for the comparison alone; the base keeps its case as pasted.
    if (!text.toLower().startsWith(QLatin1String("http://")))
        return std::nullopt;
    Parsed parsed;
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) {
        parsed.base = text.left(hash);
        const QString fragment = text.mid(hash + 1);
        // A missing "k=" or an unreadable key leaves key empty without failing the link, so the
        // caller has to test for it separately from a failed parse.
        if (fragment.startsWith(QLatin1String("k=")))
            parsed.key = hexKey(fragment.mid(2));
    } else {
        parsed.base = text;
    }
    // The URL is used just to decide whether the base is valid; its host is not kept, since it may
    // be a rewritten form of the text.
    const QUrl url = Config::strictUrl(parsed.base);
    if (url.isEmpty() || url.host().isEmpty())
        return std::nullopt;
    parsed.host = writtenHost(parsed.base);
    return parsed;
}

bool LanTransfer::isPrivate(const std::optional<QString>& host)
{
    if (!host)
        return false;
    if (*host == QLatin1String("localhost") || *host == QLatin1String("127.0.0.1"))
        return true;
    const auto numbers = literalIPv4(*host);
    return numbers && isPrivateRange(*numbers);
}

std::optional<QString> LanTransfer::myIP(const std::vector<platform::InterfaceAddress>& list)
{
    std::optional<QString> privateAnswer;
    std::optional<QString> otherAnswer;
    for (const platform::InterfaceAddress& entry : list) {
        if (!entry.up || entry.loopback || !isLanInterface(entry.interface))
            continue;
        const auto numbers = literalIPv4(entry.address);
        if (!numbers)
            continue;
        if (isPrivateRange(*numbers))
            privateAnswer = entry.address;
        else
            otherAnswer = entry.address;
    }
    return privateAnswer ? privateAnswer : otherAnswer;
}

std::optional<QString> LanTransfer::systemIP()
{
    return myIP(platform::ipv4Addresses());
}

std::optional<QString> LanTransfer::myIP() const
{
    // Without an interfaces function the list is empty, there is no address, and linkFor falls
    // back to 127.0.0.1.
    return myIP(setup_.interfaces ? setup_.interfaces() : std::vector<platform::InterfaceAddress>{});
}

// Looks the address up afresh for each call, so a link made after a network change can differ from
// one made before. The key is not part of it.
QString LanTransfer::linkFor(const QString& id) const
{
    return QStringLiteral("http://") + myIP().value_or(QStringLiteral("127.0.0.1")) + u':' +
           QString::number(port()) + u'/' + id;
}

QString LanTransfer::Share::link() const
{
    // A share without an owner gets the address and port of the shared instance.
    return (owner ? *owner : LanTransfer::shared()).linkFor(id);
}
