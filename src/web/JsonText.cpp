/*
 * Writes JSON text into one growing string. JsonQuoted turns any bytes into a quoted, escaped
 * literal. Every JsonText Begin, Key and value call first runs Separate, which reads a stack of
 * per-container "nothing written yet" flags and the afterKey_ flag to decide whether a comma goes
 * first. End calls pop that stack, so each must close the container its Begin opened.
 */
#include "web/JsonText.h"

#include <cmath>
#include <cstdio>

#include "capture/Utf8Text.h"

namespace ombrix {

std::string JsonQuoted(std::string_view raw) {
    // The loop below escapes the text that ValidUtf8 returns, not the raw bytes.
    const std::string text = ValidUtf8(raw, raw.size() * 3);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 end a line in older script parsers.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // E2 80 A8 is U+2028 and E2 80 A9 is U+2029. The 0xFE mask lets one test match both,
            // and the three bytes become one six-character escape.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

void JsonText::Separate() {
    // A value right after its key takes no comma. At top level, where no container is open,
    // nothing is ever separated.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    // Only the first item of a container goes without a leading comma.
    if (!first_.back()) out_ += ',';
    first_.back() = false;
}

JsonText& JsonText::BeginObject() {
    Separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonText& JsonText::EndObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonText& JsonText::BeginArray() {
    Separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonText& JsonText::EndArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonText& JsonText::Key(std::string_view key) {
    Separate();
    out_ += JsonQuoted(key);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonText& JsonText::String(std::string_view value) {
    Separate();
    out_ += JsonQuoted(value);
    return *this;
}

JsonText& JsonText::Number(uint64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonText& JsonText::Number(int64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonText& JsonText::Number(double value) {
    Separate();
    // JSON has no NaN or infinity, so those become null.
    if (!std::isfinite(value)) {
        out_ += "null";
        return *this;
    }
    char buf[48];
    // Speeds need no more than three decimals; shorter answers, same meaning.
    std::snprintf(buf, sizeof buf, "%.3f", value);
    // Trailing zeros and a bare point are trimmed, so 2.500 becomes 2.5 and 3.000 becomes 3.
    std::string text = buf;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    out_ += text;
    return *this;
}

JsonText& JsonText::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonText& JsonText::Null() {
    Separate();
    out_ += "null";
    return *this;
}

}  // namespace ombrix
