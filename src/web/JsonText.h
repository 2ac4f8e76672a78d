#pragma once
// A small streaming JSON writer for the API's answers: objects, arrays, strings and
// numbers, commas placed by itself. Strings come from traffic and are hostile: they are
// made valid UTF-8 and every character that could end a string or open markup (", \, <,
// >, &, controls, U+2028/U+2029) is escaped, so an answer can never be read as anything
// but data.
//
// Thread: one object per answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

class JsonText {
public:
    JsonText& BeginObject();
    JsonText& EndObject();
    JsonText& BeginArray();
    JsonText& EndArray();
    JsonText& Key(std::string_view key);
    JsonText& String(std::string_view value);
    JsonText& Number(uint64_t value);
    JsonText& Number(int64_t value);
    JsonText& Number(int value) { return Number(static_cast<int64_t>(value)); }
    JsonText& Number(double value);
    JsonText& Bool(bool value);
    JsonText& Null();

    template <class T>
    JsonText& Field(std::string_view key, const T& value) {
        Key(key);
        return Value(value);
    }

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    JsonText& Value(std::string_view v) { return String(v); }
    JsonText& Value(const std::string& v) { return String(v); }
    JsonText& Value(const char* v) { return String(v); }
    JsonText& Value(bool v) { return Bool(v); }
    JsonText& Value(double v) { return Number(v); }
    JsonText& Value(uint64_t v) { return Number(v); }
    JsonText& Value(int64_t v) { return Number(v); }
    JsonText& Value(int v) { return Number(v); }
    JsonText& Value(unsigned v) { return Number(static_cast<uint64_t>(v)); }
    void Separate();

    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

// `text` as a JSON string literal, quotes included (see JsonText).
std::string JsonQuoted(std::string_view text);

}  // namespace ombrix
