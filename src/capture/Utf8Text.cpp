#include "capture/Utf8Text.h"

#include <cstdint>

namespace ombrix {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The well-formed sequences: the allowed range of the second byte after each lead byte,
// and the number of bytes (overlong forms, surrogates and values above U+10FFFF excluded).
struct Lead {
    int length;
    uint8_t secondLow, secondHigh;
};
Lead LeadOf(uint8_t b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};  // a continuation byte or a byte that never occurs
}

// How many bytes at `at` form a well-formed character (`complete` true), or the longest
// well-formed start of one (`complete` false; at least 1 byte, to be replaced).
std::size_t Sequence(std::string_view text, std::size_t at, bool& complete) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const Lead lead = LeadOf(byte(at));
    complete = false;
    if (lead.length == 0) return 1;
    std::size_t n = 1;
    for (; n < static_cast<std::size_t>(lead.length); ++n) {
        if (at + n >= text.size()) return n;
        const uint8_t b = byte(at + n);
        const bool fits = n == 1 ? b >= lead.secondLow && b <= lead.secondHigh : b >= 0x80 && b <= 0xBF;
        if (!fits) return n;
    }
    complete = true;
    return n;
}

}  // namespace

std::string ValidUtf8(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    for (std::size_t at = 0; at < text.size();) {
        bool complete = false;
        const std::size_t n = Sequence(text, at, complete);
        std::string_view piece = text.substr(at, n);
        if (!complete) {
            const bool cutShort = at + n == text.size() && text.size() >= maxBytes &&
                                  LeadOf(static_cast<uint8_t>(text[at])).length > 1;
            if (cutShort) break;
            piece = kReplacement;
        }
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        at += n;
    }
    return out;
}

}  // namespace ombrix
