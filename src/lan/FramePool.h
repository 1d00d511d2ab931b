#pragma once

#include <QMutex>
#include <functional>
#include <memory>
#include <vector>

namespace lan {

// Buffers for whole frames (one chunk and the frame's 32 bytes), made once and used again, so that a
// frame costs no fresh allocation and none of the page faults that come with one. At most `capacity`
// exist at a time. A buffer goes back when its last holder lets go of it, on whatever thread that is;
// `returned` is then called on that thread (with the pool's lock held: it may only post, never take),
// as long as the pool exists. Buffers that wait unused can be let go (trim).
class FramePool {
public:
    static constexpr std::size_t kBufferSize = 1048576 + 32;

    FramePool(int capacity, std::function<void()> returned);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A buffer, or none when all are held.
    std::shared_ptr<char> take();
    bool available() const;
    // Frees the buffers nobody holds.
    void trim();

private:
    struct Shelf {
        mutable QMutex mutex;
        std::vector<std::unique_ptr<char[]>> free;
        int made = 0; // held and free
        int capacity = 0;
        std::function<void()> returned;
    };
    std::shared_ptr<Shelf> shelf_;
};

} // namespace lan
