/*
 * Ignores the bytes it is given and returns a null document.
 */
#include "office/DocReaders.h"
namespace OfficeCore::readers {
Doc wordBinary(const QByteArray&) { return nullptr; }
}
