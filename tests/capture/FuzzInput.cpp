#include "FuzzInput.h"

#include <algorithm>
#include <cstring>

#include "capture/WebRequestSniffer.h"

namespace ombrix::testing {

AnalyzerSettings FuzzSettings() {
    AnalyzerSettings s;
    s.rangeBegin = "192.168.0.0";
    s.rangeEnd = "192.168.0.255";
    s.programDirectory = "/nonexistent/ombrix-fuzz";
    s.dataDirectory = "/nonexistent/ombrix-fuzz-data";
    s.databaseFile = "/nonexistent/ombrix-fuzz/Ombrix_DB.mdb";
    s.requestLogPath.clear();
    return s;
}

void FeedFuzzInput(CTrafficAnalyzer& analyzer, const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        auto block = std::make_unique<uint8_t[]>(size);
        std::copy_n(data, size, block.get());
        analyzer.ProcessBuffer(block.get(), size);
        CaptureRecordWalker walk(block.get(), size);
        CaptureRecord record;
        while (const uint8_t* frame = walk.Next(&record)) {
            if (frame < block.get() || frame + record.caplen > block.get() + size) __builtin_trap();
        }
    } else if (mode == 1) {
        auto block = std::make_unique<uint8_t[]>(CaptureRecord::kHeaderSize + size);
        CaptureRecord record;
        record.caplen = static_cast<uint32_t>(size);
        record.datalen = record.caplen;
        record.Write(block.get());
        std::copy_n(data, size, block.get() + CaptureRecord::kHeaderSize);
        analyzer.ProcessBuffer(block.get(), CaptureRecord::kHeaderSize + size);
    } else {
        auto block = std::make_unique<uint8_t[]>(size);
        std::copy_n(data, size, block.get());
        if (const auto request = ParseWebRequest(block.get(), size)) {
            const uint8_t* end = block.get() + size;
            const auto inside = [&](std::string_view s) {
                return s.empty() || (reinterpret_cast<const uint8_t*>(s.data()) >= block.get() &&
                                     reinterpret_cast<const uint8_t*>(s.data()) + s.size() <= end);
            };
            if (!inside(request->HostName) || !inside(request->RequestPath)) __builtin_trap();
            if (request->HostName.size() > 254 || request->RequestPath.size() > 254)
                __builtin_trap();
        }
    }
}

}  // namespace ombrix::testing
