// paintwatch: starts a program and tells how long it took until one point of the X display shows
// something else than it showed before the start (the program's first picture there). A developer
// tool for timing start-up: it reads the screen itself, every millisecond, so the time does not depend
// on how quickly another tool can be started to look.
//
//   paintwatch X Y program [arguments...]
//
// Prints "<milliseconds> <pid>" and leaves the program running, its output going to the standard
// error; the exit status is 1 when nothing changed within 60 s (the program is then left running too).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <thread>

extern char** environ;

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// The pixel at (x, y) of the whole display, or -1 when it cannot be read.
long pixelAt(xcb_connection_t* c, xcb_window_t root, int x, int y)
{
    std::unique_ptr<xcb_get_image_reply_t, Free> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) < 3)
        return -1;
    const uint8_t* d = xcb_get_image_data(reply.get());
    return long(d[0]) | long(d[1]) << 8 | long(d[2]) << 16;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: paintwatch X Y program [arguments...]\n");
        return 2;
    }
    char* xEnd = nullptr;
    char* yEnd = nullptr;
    const int x = int(std::strtol(argv[1], &xEnd, 10));
    const int y = int(std::strtol(argv[2], &yEnd, 10));
    if (*xEnd != '\0' || *yEnd != '\0' || xEnd == argv[1] || yEnd == argv[2]) {
        std::fprintf(stderr, "paintwatch: X and Y are whole numbers\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "paintwatch: no display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const long before = pixelAt(c, root, x, y);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // The program writes to the standard error only, so a caller that reads this tool's output is not
    // kept waiting by the program that stays running.
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, 2, 1);
    const int spawned = posix_spawn(&pid, argv[3], &io, nullptr, argv + 3, environ);
    posix_spawn_file_actions_destroy(&io);
    if (spawned != 0) {
        std::fprintf(stderr, "paintwatch: cannot start %s\n", argv[3]);
        return 2;
    }
    while (Clock::now() - start < std::chrono::seconds(60)) {
        const long now = pixelAt(c, root, x, y);
        if (now != before && now != -1) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%.0f %d\n", ms, int(pid));
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("timeout %d\n", int(pid));
    return 1;
}
