#pragma once

#include <QList>
#include <QString>

namespace lanbench {

// Shares files of the given sizes (MiB) from a server on 127.0.0.1 in this process, downloads each
// with curl, and prints the send rate as a ratio to `openssl speed -evp aes-256-gcm` at 16 KiB blocks
// measured in the same run (goal: at least 0.7), the sender's CPU per byte against openssl's, and what
// curl takes from senders that do no work of their own. Then receives the smallest and the largest
// share in a child process each and prints the child's peak memory (goal: the same for both sizes).
// True when every goal was met.
bool sendMain(const QList<qint64>& sizes, int runs);

// The child: receives one link into the folder and prints its peak resident memory in KiB.
int receiveMain(const QString& link, const QString& folder);

} // namespace lanbench
