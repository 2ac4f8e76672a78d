/*
 * Converts a statement's values to libpq's wire forms and reads the cells of a result back. Bind
 * lays every parameter into one byte buffer and fills the parallel arrays libpq takes (values,
 * lengths, formats, types). It also builds a key that names the prepared statement by its SQL and
 * parameter kinds. Row reads a cell by its column's format and type: binary cells of the listed
 * types are decoded from network byte order, and anything else is parsed as text. Int, Double and
 * Text call each other to convert across kinds, and Text writes converted numbers into the Row's
 * own buffer.
 */
#include "store/pg/PgValues.h"

#include <bit>
#include <charconv>
#include <cstdlib>

#include "store/StoreError.h"

namespace ombrix::pg {
namespace {

// The types whose binary form the client reads and writes itself.
constexpr Oid kBool = 16;
constexpr Oid kName = 19;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kText = 25;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kVarchar = 1043;

// Unsigned integers of 2, 4 or 8 bytes in network byte order (big-endian).
uint64_t FromNetwork(const char* p, size_t bytes) {
    // Folds the bytes in from the most significant one: for bytes {0x01, 0x02}, v becomes 0x01 and
    // then 0x0102 = 258. The caller narrows the result to a signed type of the same width to get
    // the sign back.
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
// Writes all 8 bytes, the lowest into out[7], shifting v right after each, so out ends big-endian;
// out must hold 8 bytes.
void ToNetwork(uint64_t v, char* out) {
    for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
}

}  // namespace

// A null message gives an empty text, and trailing newlines and spaces are dropped, so "timeout
// \n" becomes "timeout".
std::string MessageText(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Works in two passes. The first counts the parameters and their bytes (a text's size plus its
// NUL, 8 for a number), so storage is reserved once; the second appends the values. Pointers into
// storage are built from recorded offsets only after the last insert, so no insert can move bytes
// a pointer already refers to.
Params Bind(const std::string& sql, std::span<const std::span<const SqlParam>> parts, const std::string& store) {
    Params b;
    size_t count = 0, bytes = 0;
    for (std::span<const SqlParam> part : parts) {
        count += part.size();
        for (const SqlParam& p : part) {
            const auto* text = std::get_if<std::string>(&p);
            bytes += text ? text->size() + 1 : 8;
        }
    }
    b.storage.reserve(bytes);
    b.lengths.reserve(count);
    b.formats.reserve(count);
    b.types.reserve(count);
    b.key.reserve(sql.size() + 1 + count);
    b.key = sql;
    // The key is the SQL, a \x01 separator, then one character per parameter: '1' for an integer,
    // '2' for a double, '3' for a text. For example, an int and then a text append "13".
    b.key += '\x01';
    std::vector<size_t> offsets;
    offsets.reserve(count);
    for (std::span<const SqlParam> part : parts) {
        for (const SqlParam& p : part) {
            offsets.push_back(b.storage.size());
            if (const auto* text = std::get_if<std::string>(&p)) {
                // libpq reads text values as C strings, so an inner NUL would cut the value short;
                // the error is raised before anything is sent.
                if (text->find('\0') != std::string::npos) {
                    throw StoreError(store + ": a text holding a NUL character cannot be stored on the server.");
                }
                b.storage.insert(b.storage.end(), text->c_str(), text->c_str() + text->size() + 1);
                b.lengths.push_back(static_cast<int>(text->size()));
                // Format 0 sends the text as text, and with type 0 the server infers the type from
                // the statement.
                b.formats.push_back(0);
                b.types.push_back(0);  // the column's type
                b.key += '3';
                continue;
            }
            char number[8];
            const auto* integer = std::get_if<int64_t>(&p);
            // An integer goes as its two's-complement bits and a double as its IEEE bit pattern,
            // both as 8 big-endian bytes in binary format.
            ToNetwork(integer ? static_cast<uint64_t>(*integer) : std::bit_cast<uint64_t>(std::get<double>(p)), number);
            b.storage.insert(b.storage.end(), number, number + 8);
            b.lengths.push_back(8);
            b.formats.push_back(1);
            b.types.push_back(integer ? kInt8 : kFloat8);
            b.key += integer ? '1' : '2';
        }
    }
    b.values.reserve(count);
    for (size_t offset : offsets) b.values.push_back(b.storage.data() + offset);
    return b;
}

// Wraps the single list as a span of one span, so both overloads share one path.
Params Bind(const std::string& sql, const std::vector<SqlParam>& params, const std::string& store) {
    const std::span<const SqlParam> one(params);
    return Bind(sql, {&one, 1}, store);
}

// Row decodes only these types from binary; a column of any other type is parsed as text.
bool ReadsInBinary(Oid type) {
    switch (type) {
        case kBool:
        case kName:
        case kInt8:
        case kInt2:
        case kInt4:
        case kText:
        case kOid:
        case kFloat4:
        case kFloat8:
        case kVarchar: return true;
        default: return false;
    }
}

bool Row::IsNull(int c) const { return PQgetisnull(r_, row_, c) != 0; }

// A binary integer is sign-extended through the signed type of its own width, so an int2 of 0xFFFF
// reads -1, while an oid widens unsigned and a float is truncated toward zero through Double. A
// text cell reads 't' and 'f' as 1 and 0; otherwise its leading decimal digits are parsed, and a
// text with none gives 0.
int64_t Row::Int(int c) const {
    const char* v = PQgetvalue(r_, row_, c);
    if (PQfformat(r_, c) == 1) {
        switch (PQftype(r_, c)) {
            case kInt8: return static_cast<int64_t>(FromNetwork(v, 8));
            case kInt4: return static_cast<int32_t>(FromNetwork(v, 4));
            case kInt2: return static_cast<int16_t>(FromNetwork(v, 2));
            case kOid: return static_cast<uint32_t>(FromNetwork(v, 4));
            case kBool: return v[0] != 0;
            case kFloat8:
            case kFloat4: return static_cast<int64_t>(Double(c));
            default: break;  // a text
        }
    }
    if (v[0] == 't') return 1;
    if (v[0] == 'f') return 0;
    int64_t out = 0;
    std::from_chars(v, v + PQgetlength(r_, row_, c), out);
    return out;
}

// Binary float4 and float8 are reinterpreted from their bits, and other binary numbers go through
// Int. Text cells, and binary cells of the text types, are parsed from their characters, with
// strtod as a fallback for what from_chars refuses.
double Row::Double(int c) const {
    const char* v = PQgetvalue(r_, row_, c);
    if (PQfformat(r_, c) == 1) {
        switch (PQftype(r_, c)) {
            case kFloat8: return std::bit_cast<double>(FromNetwork(v, 8));
            case kFloat4: return std::bit_cast<float>(static_cast<uint32_t>(FromNetwork(v, 4)));
            case kText:
            case kName:
            case kVarchar: break;
            default: return static_cast<double>(Int(c));
        }
    }
    double out = 0;
    // NaN and the infinities as the server spells them; every other value exactly.
    if (std::from_chars(v, v + PQgetlength(r_, row_, c), out).ec != std::errc()) out = std::strtod(v, nullptr);
    return out;
}

// A binary number is written as decimal into number_, so the view stays valid only until the next
// Text on this Row. Text cells are views into the PGresult and live as long as it does.
std::string_view Row::Text(int c) const {
    if (PQfformat(r_, c) == 1) {
        switch (PQftype(r_, c)) {
            case kText:
            case kName:
            case kVarchar: break;
            case kFloat8:
            case kFloat4: return Written(std::to_chars(number_, number_ + sizeof number_, Double(c)).ptr);
            case kBool: return Int(c) ? "true" : "false";
            default: return Written(std::to_chars(number_, number_ + sizeof number_, Int(c)).ptr);
        }
    }
    return {PQgetvalue(r_, row_, c), static_cast<size_t>(PQgetlength(r_, row_, c))};
}

// Views the characters to_chars wrote, from the start of number_ up to end.
std::string_view Row::Written(const char* end) const { return {number_, static_cast<size_t>(end - number_)}; }

}  // namespace ombrix::pg
