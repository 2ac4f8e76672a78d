// Replay of a pcap file as one adapter.

#include <pcap/pcap.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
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

// Reads a pcap file ahead of the replay on a thread of its own, so that reading the file
// and storing its frames into the driver run on two cores. Frames travel in blocks of
// packed records; only the hand-over of a whole block takes a lock.
class ReadAhead {
public:
    struct Frame {
        int64_t timestampUs;
        uint32_t caplen;
        uint32_t wirelen;
        const uint8_t* data;
    };

    // Takes ownership of `file`.
    explicit ReadAhead(pcap_t* file) : file_(file), reader_([this] { ReadFile(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        reader_.join();
        pcap_close(file_);
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next frame, or false when none is ready within `until` (check Finished() then).
    // The frame's bytes stay valid until the next call.
    bool Next(Frame* frame, Clock::time_point until) {
        while (!current_ || offset_ == current_->used) {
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
        return endOfFile_ && full_.empty() && (!current_ || offset_ == current_->used);
    }

private:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr int kBlocks = 8;
    static constexpr std::size_t kRecordHeader = 16;  // timestamp, caplen, wirelen

    struct Block {
        std::vector<uint8_t> bytes;
        std::size_t used = 0;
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
            changed_.notify_all();
        }
        if (!changed_.wait_until(lock, until, [&] { return !full_.empty() || endOfFile_; }) ||
            full_.empty()) {
            return false;
        }
        current_ = full_.front();
        full_.pop_front();
        return true;
    }

    void ReadFile() {
        for (int i = 0; i < kBlocks; ++i) {
            blocks_[i].bytes.resize(kBlockBytes);
            empty_.push_back(&blocks_[i]);
        }
        Block* block = nullptr;
        for (;;) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const bool more = pcap_next_ex(file_, &header, &data) == 1;
            const std::size_t size = more ? RecordSize(header->caplen) : 0;
            if (block && (!more || block->used + size > block->bytes.size())) {
                std::lock_guard lock(mutex_);
                full_.push_back(block);
                block = nullptr;
                changed_.notify_all();
            }
            if (!more) break;
            if (!block) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
                if (stop_) return;
                block = empty_.front();
                empty_.pop_front();
            }
            if (size > block->bytes.size()) block->bytes.resize(size);  // a huge snap length
            uint8_t* record = block->bytes.data() + block->used;
            const int64_t timestampUs = int64_t{header->ts.tv_sec} * 1000000 + header->ts.tv_usec;
            std::memcpy(record, &timestampUs, 8);
            std::memcpy(record + 8, &header->caplen, 4);
            std::memcpy(record + 12, &header->len, 4);
            std::memcpy(record + kRecordHeader, data, header->caplen);
            block->used += size;
        }
        std::lock_guard lock(mutex_);
        endOfFile_ = true;
        changed_.notify_all();
    }

    pcap_t* file_;
    std::array<Block, kBlocks> blocks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block*> empty_;  // GUARDED_BY(mutex_)
    std::deque<Block*> full_;   // GUARDED_BY(mutex_): in file order
    bool endOfFile_ = false;    // GUARDED_BY(mutex_)
    bool stop_ = false;         // GUARDED_BY(mutex_)
    Block* current_ = nullptr;  // the replay thread's block
    std::size_t offset_ = 0;    // next record in current_
    std::thread reader_;        // last: starts once everything above exists
};

class ReplaySource final : public CaptureSource {
public:
    ReplaySource(pcap_t* file, bool paced) : file_(file), paced_(paced) {}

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
                if (!started_ && !sink.WaitForRoom(frame.wirelen)) return;
                if (!WaitForTimestamp(frame.timestampUs, sink)) return;
            } else if (!sink.WaitForRoom(frame.wirelen)) {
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

    std::unique_ptr<CaptureSource> Open(const std::string& name, std::string* error) override {
        if (name != kReplayAdapterName) {
            *error = "no adapter named \"" + name + "\" in a replay";
            return nullptr;
        }
        char text[PCAP_ERRBUF_SIZE] = {};
        std::FILE* stream = std::fopen(path_.c_str(), "rb");
        if (!stream) {
            *error = "cannot replay " + path_ + ": " + std::strerror(errno);
            return nullptr;
        }
        // A large stdio buffer: one read system call per megabyte, not per few frames.
        std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
        pcap_t* file = pcap_fopen_offline(stream, text);  // owns `stream` from here
        if (!file) {
            std::fclose(stream);
            *error = "cannot replay " + path_ + ": " + text;
            return nullptr;
        }
        if (pcap_datalink(file) != DLT_EN10MB) {
            pcap_close(file);
            *error = "cannot replay " + path_ + ": it does not hold Ethernet frames";
            return nullptr;
        }
        return std::make_unique<ReplaySource>(file, paced_);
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
    std::string path_;
    bool paced_;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeReplayBackend(const std::string& path, bool paced) {
    return std::make_unique<ReplayBackend>(path, paced);
}

}  // namespace ombrix::platform
