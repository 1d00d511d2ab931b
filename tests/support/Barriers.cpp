#include "support/Barriers.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>

namespace testsupport {

namespace {

// Posts a marker behind what is posted already and waits until the loop reaches it; the wait also
// carries out the deletions the loop had left for later.
bool reachMarker()
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *reached; }, 10000);
}

} // namespace

bool handlePostedEvents()
{
    // Twice: what the first round's events post goes behind the first marker.
    return reachMarker() && reachMarker();
}

} // namespace testsupport
