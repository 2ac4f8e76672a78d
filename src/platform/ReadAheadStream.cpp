/*
 * Reads a file ahead on its own thread and serves it as a stdio stream. Four blocks move between
 * two queues under one mutex. The reading thread takes an empty block, fills it with one read and
 * appends it to full_. The stream side takes full blocks in file order, copies them out, and gives
 * each back once it is used up.
 */
#include "platform/ReadAheadStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ombrix::platform {

ReadAheadStream::ReadAheadStream(int fd) : fd_(fd) {
    // Every block starts empty; the thread starts last, after the queues hold them.
    for (Block& block : blocks_) empty_.push_back(&block);
    reader_ = std::thread([this] { ReadFile(); });
}

ReadAheadStream::~ReadAheadStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Wakes the reader if it is waiting for an empty block; a read already under way finishes
    // first, and join waits for it.
    changed_.notify_all();
    reader_.join();
    ::close(fd_);
}

std::FILE* ReadAheadStream::OpenStream() {
    // A read function only: closing the stream leaves the descriptor open, and the destructor
    // closes it.
    const cookie_io_functions_t functions{&ReadAheadStream::Read, nullptr, nullptr, nullptr};
    std::FILE* stream = fopencookie(this, "rb", functions);
    if (!stream) return nullptr;
    streamBuffer_.reset(new char[kStreamBufferBytes]);  // not zeroed
    std::setvbuf(stream, streamBuffer_.get(), _IOFBF, kStreamBufferBytes);
    return stream;
}

ssize_t ReadAheadStream::Read(void* cookie, char* buffer, std::size_t size) {
    return static_cast<ReadAheadStream*>(cookie)->ReadNext(buffer, size);
}

ssize_t ReadAheadStream::ReadNext(char* buffer, std::size_t size) {
    // Loops until a block with unread bytes is current. Blocks in full_ always hold at least one
    // byte.
    while (!current_ || offset_ == current_->used) {
        if (!TakeFullBlock()) {
            std::lock_guard lock(mutex_);
            // TakeFullBlock fails only once full_ is drained, so buffered data is served before
            // the end or the error.
            if (error_ == 0) return 0;
            errno = error_;
            return -1;
        }
    }
    // Short reads are fine for stdio. For example, with 1000 bytes left, a request for 65536
    // returns 1000.
    const std::size_t n = std::min(size, current_->used - offset_);
    std::memcpy(buffer, current_->bytes.get() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
}

bool ReadAheadStream::TakeFullBlock() {
    std::unique_lock lock(mutex_);
    // Hands the used block back before waiting, so the reader can refill it meanwhile.
    if (current_) {
        empty_.push_back(current_);
        current_ = nullptr;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !full_.empty() || endOfFile_; });
    if (full_.empty()) return false;
    current_ = full_.front();
    full_.pop_front();
    offset_ = 0;
    return true;
}

void ReadAheadStream::ReadFile() {
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(mutex_);
            // A stop wins over a free block.
            changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
            if (stop_) return;
            block = empty_.front();
            empty_.pop_front();
        }
        // Blocks get their memory when first filled: a short file needs one.
        if (!block->bytes) block->bytes.reset(new char[kBlockBytes]);  // not zeroed
        ssize_t n = 0;
        do {
            n = ::read(fd_, block->bytes.get(), kBlockBytes);
        } while (n < 0 && errno == EINTR);
        // The lock is taken only after the read, so the file is read without holding it.
        std::lock_guard lock(mutex_);
        // Both the end of the file (0) and an error end the reading; the block goes back unused.
        if (n <= 0) {
            if (n < 0) error_ = errno;
            empty_.push_back(block);
            endOfFile_ = true;
            changed_.notify_all();
            return;
        }
        block->used = static_cast<std::size_t>(n);
        full_.push_back(block);
        changed_.notify_all();
    }
}

}  // namespace ombrix::platform
