// Replay of a pcap file as one adapter.

#include <fcntl.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/ReadAheadStream.h"

namespace ombrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A replay that is not a regular file (a named pipe, a process substitution), as a stdio
// stream for libpcap whose reads never block for long: a writer that goes quiet holds
// back neither the frames written before nor a stop. The descriptor is non-blocking; a
// read that finds nothing asks the idle hook (which hands on what was read so far) whether
// to go on waiting, and waits for data in short polls that ask it again in between.
// Reads run on one thread at a time: the opening thread for the file header, then the
// receive thread.
class PipeStream {
public:
    // Takes ownership of `fd`, which the stream closes.
    explicit PipeStream(int fd) : fd_(fd) {}
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // The stream over this object, owned by the caller (fclose, or pcap_close of the file
    // it was given to, closes the descriptor); this object must outlive it. Null on failure.
    std::FILE* OpenStream() {
        const cookie_io_functions_t functions{&PipeStream::Read, nullptr, nullptr, &PipeStream::Close};
        return fopencookie(this, "rb", functions);
    }
    // Set before the reading thread reads; called there each time the pipe has nothing to
    // read. Returning false ends the stream (libpcap sees the end of the file).
    void SetIdleHook(std::function<bool()> idle) { idle_ = std::move(idle); }

private:
    static constexpr int kStopCheckMs = 50;

    static ssize_t Read(void* cookie, char* buffer, size_t size) {
        auto* self = static_cast<PipeStream*>(cookie);
        for (;;) {
            const ssize_t n = ::read(self->fd_, buffer, size);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!self->WaitReadable()) return 0;
        }
    }
    static int Close(void* cookie) { return ::close(static_cast<PipeStream*>(cookie)->fd_); }

    // False once the idle hook says to stop; true when a read will not wait (data, the
    // writer gone, an error).
    bool WaitReadable() {
        pollfd wanted{fd_, POLLIN, 0};
        while (!idle_ || idle_()) {
            const int ready = poll(&wanted, 1, kStopCheckMs);
            if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        }
        return false;
    }

    int fd_;
    std::function<bool()> idle_;  // the reading thread's only
};

// What a replay's file is read through besides its pcap_t: the stdio buffer of its stream,
// and, for a pipe, the stream behind it.
struct ReplayStream {
    std::unique_ptr<char[]> buffer;          // a pipe's stdio buffer
    std::unique_ptr<PipeStream> pipe;        // null for a regular file
    std::unique_ptr<ReadAheadStream> ahead;  // a regular file's
};

// The records of a pcap file, read with libpcap on the receive thread. A frame's bytes are
// libpcap's own buffer, handed to the driver as they are: the driver's store into its ring
// is the only copy after libpcap's read.
class ReplayFile {
public:
    struct Frame {
        int64_t timestampUs;
        uint32_t caplen;
        uint32_t wirelen;
        const uint8_t* data;
    };

    // Takes ownership of `file` and of what its stream needs.
    ReplayFile(pcap_t* file, ReplayStream stream) : file_(file), stream_(std::move(stream)) {}
    ~ReplayFile() { pcap_close(file_); }
    ReplayFile(const ReplayFile&) = delete;
    ReplayFile& operator=(const ReplayFile&) = delete;

    // Called while a pipe has nothing to read; false ends the replay there.
    void SetIdleHook(std::function<bool()> idle) {
        if (stream_.pipe) stream_.pipe->SetIdleHook(std::move(idle));
    }

    // The next frame, or false at the end of the file (Finished() is true then). The
    // frame's bytes stay valid until the next call. Receive thread.
    bool Next(Frame* frame) {
        for (;;) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int status = pcap_next_ex(file_, &header, &data);
            if (status != 1) {
                // PCAP_ERROR_BREAK (-2) is the clean end of the file; anything else is damage.
                if (status != PCAP_ERROR_BREAK) error_ = pcap_geterr(file_);
                finished_.store(true, std::memory_order_release);
                return false;
            }
            ++records_;
            if (header->caplen > header->len) {
                ++contradictory_;
                continue;
            }
            frame->timestampUs = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
            frame->caplen = header->caplen;
            frame->wirelen = header->len;
            frame->data = data;
            return true;
        }
    }

    // Every frame of the file has been handed out. Any thread.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Once Finished: what libpcap reported when it could not read a record (empty when
    // the file ended cleanly), and how many records were read.
    const std::string& Error() const { return error_; }
    uint64_t Records() const { return records_; }
    // Once Finished: records that claim more captured bytes than their frame's length on
    // the wire. A record that contradicts itself is skipped, not cut to either length.
    uint64_t Contradictory() const { return contradictory_; }

private:
    pcap_t* file_;
    ReplayStream stream_;
    // Written by the receive thread before finished_ is set, read by others after.
    std::string error_;
    uint64_t records_ = 0;
    uint64_t contradictory_ = 0;
    std::atomic<bool> finished_{false};
};

class ReplaySource final : public CaptureSource {
public:
    ReplaySource(pcap_t* file, ReplayStream stream, bool paced)
        : file_(file, std::move(stream)), paced_(paced) {}

    void Dispatch(int timeoutMs, FrameSink& sink) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (file_.Finished()) {
            // Quiet after the end: the receive thread only checks for its stop.
            while (!sink.Stopping() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
        // A pipe's writer may pause for any time: the frames before the pause reach the
        // reader now, and a stop ends the wait.
        file_.SetIdleHook([&sink] {
            sink.Idle();
            return !sink.Stopping();
        });
        for (int n = 0;; ++n) {
            if ((n & 255) == 255 && (sink.Stopping() || Clock::now() >= deadline)) return;
            if (!pending_) {
                if (!file_.Next(&frame_)) return;
                pending_ = true;
            }
            const ReplayFile::Frame& frame = frame_;
            if (paced_) {
                // The clock starts once a reader is ready to take the first frame.
                if (!started_ && !sink.WaitForRoom(frame.caplen)) return;
                if (!WaitForTimestamp(frame.timestampUs, sink)) return;
            } else if (!sink.WaitForRoom(frame.caplen)) {
                return;
            }
            sink.Frame(frame.data, frame.caplen, frame.wirelen);
            pending_ = false;
        }
    }

    bool Send(const uint8_t*, uint32_t) override { return false; }
    bool SetPromiscuous(bool) override { return true; }
    uint64_t Drops() const override { return 0; }
    bool Finished() const override { return file_.Finished(); }
    std::string ReplayError() const override {
        if (!file_.Finished()) return {};
        const std::string& error = file_.Error();
        std::string text;
        if (!error.empty()) {
            text = "it could not be read to its end: " + error + " (" + std::to_string(file_.Records()) +
                   " records were read before it)";
        }
        if (const uint64_t skipped = file_.Contradictory(); skipped > 0) {
            if (!text.empty()) text += "; ";
            text += std::to_string(skipped) +
                    (skipped == 1 ? " record claims more captured bytes than its frame has on the wire and was"
                                  : " records claim more captured bytes than their frames have on the wire and were") +
                    " skipped";
        }
        return text;
    }
    bool MacAddress(uint8_t mac[6]) const override {
        std::memset(mac, 0, 6);
        return false;
    }

private:
    // Holds a frame back until as much time has passed since the first frame as the file
    // says. False when the receive thread is stopping.
    bool WaitForTimestamp(int64_t at, FrameSink& sink) {
        if (!started_) {
            started_ = true;
            firstUs_ = at;
            start_ = Clock::now();
        }
        const auto due = start_ + std::chrono::microseconds(std::max<int64_t>(at - firstUs_, 0));
        // The frames before the wait reach the reader now, with their own time stamp.
        if (Clock::now() < due) sink.Idle();
        while (Clock::now() < due) {
            if (sink.Stopping()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(),
                                                                  std::chrono::milliseconds(20)));
        }
        return true;
    }

    ReplayFile file_;
    bool paced_;
    // A frame taken from the file but not yet stored (its wait was cut short by a stop);
    // its bytes are libpcap's until the next read.
    ReplayFile::Frame frame_{};
    bool pending_ = false;
    bool started_ = false;
    int64_t firstUs_ = 0;
    Clock::time_point start_;
};

class ReplayBackend final : public CaptureBackend {
public:
    ReplayBackend(std::string path, bool paced) : path_(std::move(path)), paced_(paced) {}

    std::vector<AdapterDescription> Adapters() override {
        return {{kReplayAdapterName, "pcap file replay of " + path_}};
    }

    std::unique_ptr<CaptureSource> Open(const std::string& name, Problem* error) override {
        if (name != kReplayAdapterName) {
            *error = Problem::Sentence("no adapter named \"" + name + "\" in a replay");
            return nullptr;
        }
        char text[PCAP_ERRBUF_SIZE] = {};
        // A pipe (a named one, or a process substitution) is opened once and read once:
        // opening it again would find its writer gone, and wait for ever.
        struct stat info {};
        const bool regular = stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        if (!regular && openedOnce_) {
            *error = Problem::Sentence("cannot replay " + path_ + " again: it is not a regular file, and its frames were read already");
            return nullptr;
        }
        ReplayStream owned;
        std::FILE* stream = regular ? OpenFile(&owned.ahead) : OpenPipe(&owned.pipe);
        if (!stream) {
            *error = Problem::Sentence("cannot replay " + path_ + ": " + std::strerror(errno));
            return nullptr;
        }
        openedOnce_ = true;
        if (!regular) {
            // A large stdio buffer: one read system call per megabyte, not per 4 KiB. glibc
            // ignores the size when it is given no buffer, so the buffer is ours.
            owned.buffer.reset(new char[kStreamBufferBytes]);  // not zeroed
            std::setvbuf(stream, owned.buffer.get(), _IOFBF, kStreamBufferBytes);
        }
        pcap_t* file = pcap_fopen_offline(stream, text);  // owns `stream` from here
        if (!file) {
            std::fclose(stream);
            *error = Problem::Sentence("cannot replay " + path_ + ": " + text);
            return nullptr;
        }
        if (pcap_datalink(file) != DLT_EN10MB) {
            pcap_close(file);
            *error = Problem::Sentence("cannot replay " + path_ + ": it does not hold Ethernet frames");
            return nullptr;
        }
        return std::make_unique<ReplaySource>(file, std::move(owned), paced_);
    }

    // The replay adapter stands for no interface; it shows a documentation address
    // (192.0.2.1/24, TEST-NET-1) so that it counts as a usable adapter.
    bool NetInfo(const std::string& name, uint8_t address[4], uint8_t mask[4],
                 uint8_t gateway[4]) override {
        static const uint8_t kAddress[4] = {192, 0, 2, 1};
        static const uint8_t kMask[4] = {255, 255, 255, 0};
        std::memcpy(address, kAddress, 4);
        std::memcpy(mask, kMask, 4);
        std::memset(gateway, 0, 4);
        return name == kReplayAdapterName;
    }

private:
    static constexpr std::size_t kStreamBufferBytes = 1 << 20;

    // A regular file, read ahead in megabyte blocks. Null with errno set on failure.
    std::FILE* OpenFile(std::unique_ptr<ReadAheadStream>* ahead) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        *ahead = std::make_unique<ReadAheadStream>(fd);
        std::FILE* stream = (*ahead)->OpenStream();
        if (!stream) {
            const int reason = errno;
            ahead->reset();
            errno = reason;
        }
        return stream;
    }

    // The open waits for a writer, as for any reader of a named pipe; the reads after it
    // do not wait (see PipeStream). Null with errno set on failure.
    std::FILE* OpenPipe(std::unique_ptr<PipeStream>* pipe) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            const int reason = errno;
            ::close(fd);
            errno = reason;
            return nullptr;
        }
        *pipe = std::make_unique<PipeStream>(fd);
        std::FILE* stream = (*pipe)->OpenStream();
        if (!stream) {
            const int reason = errno;
            pipe->reset();
            ::close(fd);
            errno = reason;
        }
        return stream;
    }
    std::string path_;
    bool paced_;
    bool openedOnce_ = false;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeReplayBackend(const std::string& path, bool paced) {
    return std::make_unique<ReplayBackend>(path, paced);
}

}  // namespace ombrix::platform
