// libFuzzer entry over the pcap file replay back end: the input is written as a capture
// file (pcap or pcapng, whatever the bytes say) and replayed unpaced to the end; every
// frame handed over is read whole, and a file that ends early must say why.
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_REPLAY_FUZZ=ON
//   cmake --build build-fuzz --target replay_fuzz
//   bash bench/replay/fuzz.sh SECONDS   (seeds, then a bounded run)

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/CaptureSource.h"

namespace {

class CheckingSink final : public ombrix::platform::FrameSink {
public:
    void Frame(const uint8_t* data, uint32_t caplen, uint32_t wirelen) override {
        // Every byte handed over must be readable (the sanitizer checks the reads).
        for (uint32_t i = 0; i < caplen; ++i) sum_ += data[i];
        if (caplen > 0x1000000u) std::abort();  // larger than any record libpcap returns
        (void)wirelen;
        ++frames_;
    }
    bool WaitForRoom(uint32_t) override { return true; }
    bool Stopping() const override { return false; }
    uint64_t frames_ = 0;
    uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ombrix::platform;
    // A memory file under a path, as the replay opens its input by name.
    static const int fd = memfd_create("replay-fuzz", 0);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    auto backend = MakeReplayBackend(path, false);
    std::string error;
    std::unique_ptr<CaptureSource> source = backend->Open(kReplayAdapterName, &error);
    if (!source) {
        if (error.empty()) std::abort();  // a refused file always says why
        return 0;
    }
    CheckingSink sink;
    for (int turn = 0; !source->Finished(); ++turn) {
        if (turn > 100000) std::abort();  // an unpaced replay of a small file must end
        source->Dispatch(20, sink);
    }
    const std::string damage = source->ReplayError();
    if (!damage.empty() && damage.find("records were read") == std::string::npos &&
        damage.find("skipped") == std::string::npos) {
        std::abort();
    }
    return 0;
}
