#pragma once
// A regular file read ahead on a thread of its own, as a stdio stream for libpcap: the
// kernel's copy of the file into memory (the largest part of a replay's reading) runs on
// one core while the receive thread parses and stores the frames read before on the
// other. The stream's buffer is small, so that the copy into it and libpcap's copies out
// of it stay in the core's cache (glibc reads a cookie stream without a buffer byte by
// byte, so it needs one).

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace ombrix::platform {

class ReadAheadStream {
public:
    // Takes ownership of `fd`, an open regular file, and starts reading it.
    explicit ReadAheadStream(int fd);
    // Stops the reading thread and closes the file; the stream must be closed before.
    ~ReadAheadStream();
    ReadAheadStream(const ReadAheadStream&) = delete;
    ReadAheadStream& operator=(const ReadAheadStream&) = delete;

    // The stream over this object, owned by the caller (fclose, or pcap_close of the file
    // it was given to); this object must outlive it. Null on failure. Its reads run on
    // one thread at a time.
    std::FILE* OpenStream();

private:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr int kBlocks = 4;
    // The stream's own buffer: small enough to stay in the core's cache between the
    // copy into it and libpcap's copies out of it.
    static constexpr std::size_t kStreamBufferBytes = 64 << 10;

    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;  // bytes read into it
    };

    static ssize_t Read(void* cookie, char* buffer, std::size_t size);
    ssize_t ReadNext(char* buffer, std::size_t size);
    bool TakeFullBlock();
    void ReadFile();  // the reading thread

    int fd_;
    std::unique_ptr<char[]> streamBuffer_;
    Block blocks_[kBlocks];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block*> empty_;  // GUARDED_BY(mutex_)
    std::deque<Block*> full_;   // GUARDED_BY(mutex_): in file order
    bool endOfFile_ = false;    // GUARDED_BY(mutex_)
    int error_ = 0;             // GUARDED_BY(mutex_): errno of a failed read
    bool stop_ = false;         // GUARDED_BY(mutex_)
    Block* current_ = nullptr;  // the stream's block
    std::size_t offset_ = 0;    // next byte in current_
    std::thread reader_;        // last: starts once everything above exists
};

}  // namespace ombrix::platform
