#include "lan/FramePool.h"

#include <cstring>

namespace lan {

FramePool::FramePool(int capacity, std::function<void()> returned) : shelf_(std::make_shared<Shelf>())
{
    shelf_->capacity = capacity;
    shelf_->returned = std::move(returned);
}

FramePool::~FramePool()
{
    // Buffers still held (by sealing jobs that outlive the server) go back to a pool nobody uses.
    QMutexLocker lock(&shelf_->mutex);
    shelf_->returned = nullptr;
}

std::shared_ptr<char> FramePool::take()
{
    std::unique_ptr<char[]> buffer;
    {
        QMutexLocker lock(&shelf_->mutex);
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        } else if (shelf_->made < shelf_->capacity) {
            ++shelf_->made;
        } else {
            return {};
        }
    }
    if (!buffer) {
        // Touched once here, so its pages exist before the first frame is read into it.
        buffer.reset(new char[kBufferSize]);
        std::memset(buffer.get(), 0, kBufferSize);
    }
    return std::shared_ptr<char>(buffer.release(), [shelf = shelf_](char* p) {
        QMutexLocker lock(&shelf->mutex);
        shelf->free.emplace_back(p);
        if (shelf->returned)
            shelf->returned();
    });
}

bool FramePool::available() const
{
    QMutexLocker lock(&shelf_->mutex);
    return !shelf_->free.empty() || shelf_->made < shelf_->capacity;
}

void FramePool::trim()
{
    QMutexLocker lock(&shelf_->mutex);
    shelf_->made -= int(shelf_->free.size());
    shelf_->free.clear();
}

} // namespace lan
