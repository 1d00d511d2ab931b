#pragma once

#include <QtGlobal>

namespace lanbench {

// A real download of `mib` MiB from 127.0.0.1, by the program's own receiver, from a sender in a child
// process: with no load, then under each hostile load from other loopback addresses (1,000 idle
// sockets; 64 valid requests never read, reopened at once; 64 readers just under the server's floor;
// a mix of the three from 200 addresses; readers at 16 KB/s from 64 and from 200 addresses, one each;
// requests never read from 64 addresses while the user tries again every 2 s after a failure), `tries`
// times each. Prints every time (from the first try to the saved file) and the worst as a ratio to the
// goal of 5 s. Then the sender's peak memory after one download and beside 64 readers
// that take a trickle. True when every try was within 5 s.
bool hostileMain(qint64 mib, int tries);

} // namespace lanbench
