#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

struct xcb_connection_t;

namespace platform {

// Qt's own connection to the X server, or none when the program does not run on X11. Requests sent on
// it go in order with Qt's own. Main thread, once the application object is made.
xcb_connection_t* qtXcbConnection();

// The atom of `name` on connection `c` (made if the server has none yet), or none (0) when the
// server did not answer. A round trip.
uint32_t atomNamed(xcb_connection_t* c, const QByteArray& name);

// The reply (or error) of an xcb request, freed with it; none when the request failed.
template <typename T> struct XcbReply {
    T* p = nullptr;
    explicit XcbReply(T* reply) : p(reply) {}
    ~XcbReply() { std::free(p); }
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace platform
