#pragma once

// Barriers for checks that something did NOT happen: each returns once the thing, had it been on its
// way, would have arrived, so a test checks at once instead of pausing for a guessed time.

namespace testsupport {

// Handles every event posted so far, what those post in turn, and the deletions they leave for the
// event loop. A report that rides on posted events, or a socket let go of with deleteLater(), has
// then either come or can no longer come. False when the loop did not get round to it in 10 s.
bool handlePostedEvents();

} // namespace testsupport
