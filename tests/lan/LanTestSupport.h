#pragma once

#include "lan/LanTransfer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace lantest {

// A LAN transfer object of its own, listening on 127.0.0.1 only, with no LAN interface (so its links
// say 127.0.0.1).
std::unique_ptr<LanTransfer> startedTransfer(LanTransfer::Setup setup = {});
LanTransfer::Setup loopbackSetup();

// Bytes that differ at every position of a long file (so a misplaced chunk shows).
QByteArray pattern(qint64 size, int seed = 1);
// Writes a file and returns its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// Opens a body without the program's stream reader: walks the frames by hand and opens each box.
std::optional<QByteArray> decodeBody(const QByteArray& body, const platform::SymmetricKey& key);

// The program's log so far.
QString logText();

} // namespace lantest
