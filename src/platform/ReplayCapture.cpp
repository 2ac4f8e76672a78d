// Replay of a pcap file as one adapter.

#include <fcntl.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/CaptureSource.h"

namespace ombrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A replay that is not a regular file (a named pipe, a process substitution), as a stdio
// stream for libpcap whose reads never block for long: a writer that goes quiet holds
// back neither the frames written before nor a stop. The descriptor is non-blocking; a
// read that finds nothing tells the idle hook (so that what was read so far is handed on)
// and waits for data in short polls that look at the stop flag in between.
// Reads run on one thread at a time: the opening thread for the file header, then the
// read-ahead thread. Stop may be called from any thread.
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
    // Set on the thread that reads, before it reads; called there each time the pipe has
    // nothing to read.
    void SetIdleHook(std::function<void()> idle) { idle_ = std::move(idle); }
    // From here on a read that would wait ends the stream instead.
    void Stop() { stop_.store(true); }

private:
    static constexpr int kStopCheckMs = 50;

    static ssize_t Read(void* cookie, char* buffer, size_t size) {
        auto* self = static_cast<PipeStream*>(cookie);
        for (;;) {
            const ssize_t n = ::read(self->fd_, buffer, size);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (self->idle_) self->idle_();
            if (!self->WaitReadable()) return 0;  // stopped: libpcap sees the end of the file
        }
    }
    static int Close(void* cookie) { return ::close(static_cast<PipeStream*>(cookie)->fd_); }

    // False once stopped; true when a read will not wait (data, the writer gone, an error).
    bool WaitReadable() {
        pollfd wanted{fd_, POLLIN, 0};
        while (!stop_.load()) {
            const int ready = poll(&wanted, 1, kStopCheckMs);
            if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
        }
        return false;
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::function<void()> idle_;  // the reading thread's only
};

// What a replay's file is read through besides its pcap_t: the stdio buffer of its stream,
// and, for a pipe, the stream behind it.
struct ReplayStream {
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<PipeStream> pipe;  // null for a regular file
};

// Reads a pcap file ahead of the replay on a thread of its own, so that reading the file
// and storing its frames into the driver run on two cores. Frames travel in blocks of
// packed records; only the hand-over of a whole block takes a lock, and each side counts
// the bytes of its block in a variable of its own (no cache line is written by one side
// and read by the other per frame).
class ReadAhead {
public:
    struct Frame {
        int64_t timestampUs;
        uint32_t caplen;
        uint32_t wirelen;
        const uint8_t* data;
    };

    // Takes ownership of `file` and of what its stream needs.
    ReadAhead(pcap_t* file, ReplayStream stream)
        : file_(file), stream_(std::move(stream)), reader_([this] { ReadFile(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (stream_.pipe) stream_.pipe->Stop();
        reader_.join();
        pcap_close(file_);
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next frame, or false when none is ready within `until` (check Finished() then).
    // The frame's bytes stay valid until the next call.
    bool Next(Frame* frame, Clock::time_point until) {
        while (!current_ || offset_ == end_) {
            if (!TakeFullBlock(until)) return false;
        }
        const uint8_t* record = current_->bytes.data() + offset_;
        std::memcpy(&frame->timestampUs, record, 8);
        std::memcpy(&frame->caplen, record + 8, 4);
        std::memcpy(&frame->wirelen, record + 12, 4);
        frame->data = record + kRecordHeader;
        offset_ += RecordSize(frame->caplen);
        return true;
    }

    // Every frame of the file has been handed out.
    bool Finished() const {
        std::lock_guard lock(mutex_);
        return endOfFile_ && full_.empty() && (!current_ || offset_ == end_);
    }

    // Once the whole file has been read: what libpcap reported when it could not read a
    // record (empty when the file ended cleanly), and how many records were read.
    std::string Error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }
    uint64_t Records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // Records that claim more captured bytes than their frame's length on the wire: a
    // record that contradicts itself is skipped, not cut to either length.
    uint64_t Contradictory() const {
        std::lock_guard lock(mutex_);
        return contradictory_;
    }

private:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr int kBlocks = 8;
    static constexpr std::size_t kRecordHeader = 16;  // timestamp, caplen, wirelen

    // A cache line each: the reader fills one block while the replay thread reads another.
    struct alignas(64) Block {
        std::vector<uint8_t> bytes;
        std::size_t used = 0;  // GUARDED_BY(mutex_): set when the block is handed over
    };

    static std::size_t RecordSize(uint32_t caplen) {
        return (kRecordHeader + caplen + 7) & ~std::size_t{7};
    }

    // Gives the block in use back and takes the next full one.
    bool TakeFullBlock(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        if (current_) {
            current_->used = 0;
            empty_.push_back(current_);
            current_ = nullptr;
            offset_ = 0;
            end_ = 0;
            changed_.notify_all();
        }
        if (!changed_.wait_until(lock, until, [&] { return !full_.empty() || endOfFile_; }) ||
            full_.empty()) {
            return false;
        }
        current_ = full_.front();
        full_.pop_front();
        end_ = current_->used;
        return true;
    }

    void ReadFile() {
        // Blocks get their memory when first filled: a short file needs one.
        for (int i = 0; i < kBlocks; ++i) empty_.push_back(&blocks_[i]);
        // A pipe's writer may pause for any time: the frames before the pause are replayed
        // now rather than once their block is full.
        if (stream_.pipe) stream_.pipe->SetIdleHook([this] { HandOverFilling(); });
        uint64_t records = 0;
        uint64_t contradictory = 0;
        int status = 0;
        for (;;) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            status = pcap_next_ex(file_, &header, &data);
            if (status == 1 && header->caplen > header->len) {
                ++records;
                ++contradictory;
                continue;
            }
            const bool more = status == 1;
            const std::size_t size = more ? RecordSize(header->caplen) : 0;
            if (filling_ && (!more || filled_ + size > filling_->bytes.size())) HandOverFilling();
            if (!more) break;
            if (!filling_ && !TakeEmptyBlock()) return;
            if (size > filling_->bytes.size()) filling_->bytes.resize(size);  // a huge snap length
            uint8_t* record = filling_->bytes.data() + filled_;
            const int64_t timestampUs = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
            std::memcpy(record, &timestampUs, 8);
            std::memcpy(record + 8, &header->caplen, 4);
            std::memcpy(record + 12, &header->len, 4);
            std::memcpy(record + kRecordHeader, data, header->caplen);
            filled_ += size;
            ++records;
        }
        std::lock_guard lock(mutex_);
        // PCAP_ERROR_BREAK (-2) is the clean end of the file; anything else is damage.
        if (status != PCAP_ERROR_BREAK) error_ = pcap_geterr(file_);
        records_ = records;
        contradictory_ = contradictory;
        endOfFile_ = true;
        changed_.notify_all();
    }

    // Reader thread: waits for a free block to fill; false when stopped meanwhile.
    bool TakeEmptyBlock() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
        if (stop_) return false;
        filling_ = empty_.front();
        empty_.pop_front();
        filled_ = 0;
        if (filling_->bytes.size() < kBlockBytes) filling_->bytes.resize(kBlockBytes);
        return true;
    }

    // Reader thread: the block being filled goes to the replay thread, when it holds any.
    void HandOverFilling() {
        if (!filling_ || filled_ == 0) return;
        std::lock_guard lock(mutex_);
        filling_->used = filled_;
        full_.push_back(filling_);
        filling_ = nullptr;
        changed_.notify_all();
    }

    pcap_t* file_;
    ReplayStream stream_;
    std::array<Block, kBlocks> blocks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block*> empty_;  // GUARDED_BY(mutex_)
    std::deque<Block*> full_;   // GUARDED_BY(mutex_): in file order
    bool endOfFile_ = false;    // GUARDED_BY(mutex_)
    bool stop_ = false;         // GUARDED_BY(mutex_)
    std::string error_;         // GUARDED_BY(mutex_)
    uint64_t records_ = 0;      // GUARDED_BY(mutex_)
    uint64_t contradictory_ = 0;  // GUARDED_BY(mutex_)
    Block* filling_ = nullptr;  // the reader thread's block
    std::size_t filled_ = 0;    // bytes of records in filling_
    Block* current_ = nullptr;  // the replay thread's block
    std::size_t offset_ = 0;    // next record in current_
    std::size_t end_ = 0;       // bytes of records in current_
    std::thread reader_;        // last: starts once everything above exists
};

class ReplaySource final : public CaptureSource {
public:
    ReplaySource(pcap_t* file, ReplayStream stream, bool paced)
        : file_(file, std::move(stream)), paced_(paced) {}

    void Dispatch(int timeoutMs, FrameSink& sink) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (finished_.load()) {
            // Quiet after the end: the receive thread only checks for its stop.
            while (!sink.Stopping() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
        for (int n = 0;; ++n) {
            if ((n & 255) == 255 && (sink.Stopping() || Clock::now() >= deadline)) return;
            if (!pending_) {
                if (!file_.Next(&frame_, deadline)) {
                    if (file_.Finished()) finished_.store(true);
                    return;
                }
                pending_ = true;
            }
            const ReadAhead::Frame& frame = frame_;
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
    bool Finished() const override { return finished_.load(); }
    std::string ReplayError() const override {
        if (!finished_.load()) return {};
        const std::string error = file_.Error();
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
        while (Clock::now() < due) {
            if (sink.Stopping()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(),
                                                                  std::chrono::milliseconds(20)));
        }
        return true;
    }

    ReadAhead file_;
    bool paced_;
    std::atomic<bool> finished_{false};
    // A frame taken from the file but not yet stored (its wait was cut short by a stop).
    ReadAhead::Frame frame_{};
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
        std::FILE* stream = regular ? std::fopen(path_.c_str(), "rb") : OpenPipe(&owned.pipe);
        if (!stream) {
            *error = Problem::Sentence("cannot replay " + path_ + ": " + std::strerror(errno));
            return nullptr;
        }
        openedOnce_ = true;
        // A large stdio buffer: one read system call per megabyte, not per 4 KiB. glibc
        // ignores the size when it is given no buffer, so the buffer is ours.
        owned.buffer.reset(new char[kStreamBufferBytes]);  // not zeroed
        std::setvbuf(stream, owned.buffer.get(), _IOFBF, kStreamBufferBytes);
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
