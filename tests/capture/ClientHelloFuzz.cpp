// libFuzzer entry over the ClientHello reader: the input is read whole and again in
// pieces, and the two readings must agree. The first byte picks the piece size (1-64),
// the rest is the client's byte stream. Any disagreement or broken result traps.
//   bench/capture/fuzz-client-hello.sh 120    (builds it with clang and runs it)

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "capture/ClientHelloReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ombrix::ClientHelloReader;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    // A heap block of exactly the stream's size, so a read past its end is reported.
    const std::size_t length = size - 1;
    const std::unique_ptr<uint8_t[]> stream(new uint8_t[length ? length : 1]);
    std::memcpy(stream.get(), data + 1, length);

    ClientHelloReader whole;
    whole.Feed(stream.get(), length);
    ClientHelloReader pieces;
    for (std::size_t at = 0; at < length; at += piece)
        pieces.Feed(stream.get() + at, length - at < piece ? length - at : piece);

    if (whole.GetStatus() != pieces.GetStatus() || whole.Name() != pieces.Name()) __builtin_trap();
    if (whole.GetStatus() == ClientHelloReader::Status::Found) {
        const auto name = whole.Name();
        if (name.empty() || name.size() > ClientHelloReader::kMaxName ||
            name.find('\0') != name.npos || whole.Position() > length ||
            whole.Position() > 5 + ClientHelloReader::kMaxRecordLength) {
            __builtin_trap();
        }
    }
    return 0;
}
