#pragma once

#include <QString>

namespace platform {

// A file size as people read it in file managers: decimal units (1 KB = 1000 bytes), whole kilobytes,
// megabytes with one decimal, larger units with two, no trailing zeros: "5 字节", "12 KB", "3.1 MB",
// "1.07 GB". Negative sizes count as 0.
QString fileSizeText(qint64 bytes);

} // namespace platform
