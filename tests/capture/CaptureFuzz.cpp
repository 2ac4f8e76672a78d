// libFuzzer entry over the record walker, the decoder and the web request sniffer.
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DOMBRIX_WITH_QT=OFF -DOMBRIX_BENCH=OFF -DOMBRIX_SANITIZE=ON -DOMBRIX_CAPTURE_FUZZ=ON
//   cmake --build build-fuzz --target capture_fuzz && build-fuzz/tests/capture/capture_fuzz
//   -max_total_time=60

#include "FakeClock.h"
#include "FuzzInput.h"
#include "ScriptedMessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ombrix::testing;
    static FakeClock clock;
    static ScriptedMessageBox messages;
    static ombrix::CTrafficAnalyzer analyzer(FuzzSettings(), clock, messages);
    FeedFuzzInput(analyzer, data, size);
    return 0;
}
