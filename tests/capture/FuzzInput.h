#pragma once
// One fuzz input through the parsers of the capture path. Shared by the bounded
// random-input test and the libFuzzer target (capture_fuzz, clang builds only).
//
// The first byte picks the entry point, the rest is the input:
//   0: a whole receive buffer (record walker, decoder, tables, sniffer);
//   1: one frame, wrapped in a record whose caplen is the rest's size (decoder);
//   2: one TCP segment (sniffer alone).
// Every input is copied into a heap block of exactly its size first, so AddressSanitizer
// reports any read past its end.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/TrafficAnalyzer.h"

namespace ombrix::testing {

// Settings that touch no file: no request log, snapshot folders that do not exist.
AnalyzerSettings FuzzSettings();

void FeedFuzzInput(CTrafficAnalyzer& analyzer, const uint8_t* data, std::size_t size);

}  // namespace ombrix::testing
