// Replay of a pcap file as one adapter.

#include <pcap/pcap.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/CaptureSource.h"

namespace ombrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

class ReplaySource final : public CaptureSource {
public:
    ReplaySource(pcap_t* file, bool paced) : file_(file), paced_(paced) {}
    ~ReplaySource() override { pcap_close(file_); }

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
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int status = pcap_next_ex(file_, &header, &data);
            if (status != 1) {
                finished_.store(true);
                return;
            }
            if (paced_) {
                if (!WaitForTimestamp(*header, sink)) return;
            } else if (!sink.WaitForRoom(header->len)) {
                return;
            }
            sink.Frame(data, header->caplen, header->len);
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
    bool WaitForTimestamp(const pcap_pkthdr& header, FrameSink& sink) {
        const int64_t at = int64_t{header.ts.tv_sec} * 1000000 + header.ts.tv_usec;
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

    pcap_t* file_;
    bool paced_;
    std::atomic<bool> finished_{false};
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
