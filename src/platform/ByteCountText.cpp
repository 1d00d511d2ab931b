/*
 * Turns a byte count into a short label by trying the units from small to large and keeping the
 * first whose rounded value stays below 1000.
 */
#include "platform/ByteCountText.h"

#include <cmath>

namespace platform {

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1000)
        return QString::number(std::max<qint64>(bytes, 0)) + QStringLiteral(" 字节");
    struct Unit {
        const char* name;
        double size;
        int decimals;
    };
    static const Unit units[] = {
        {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
    const int count = int(std::size(units));
    for (int i = 0; i < count; ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        // Rounding comes before the range test, at the unit's own precision: 1,234,567 bytes give
        // 1235 KB, which is passed over, then 1.2 MB.
        const double value = std::round(double(bytes) / units[i].size * scale) / scale;
        // 999,999 bytes round to 1000 KB: that is 1 MB.
        if (value >= 1000.0 && i + 1 < count)
            continue;
        QString number = QString::number(value, 'f', units[i].decimals);
        // Zeros are cut only behind a decimal point, so "120" stays whole while "2.00" ends as
        // "2".
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
        return number + u' ' + QLatin1String(units[i].name);
    }
    return {};
}

} // namespace platform
