/*
 * Reads the capture library's adapter descriptions and adapter names as two zero-ended text lists
 * in 4096-byte buffers. It pairs them by position and replaces a description with "name (address)"
 * when the adapter reports a nonzero IPv4 address.
 */
#include "ui/settings/AdapterSource.h"

#include <cstring>

#include "common/Ipv4.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix {

namespace {

// The buffer the adapter lists are read into, as the dialog has always offered.
constexpr uint32_t kListBuffer = 4096;

// Splits a list of zero-ended texts that ends with an empty text.
std::vector<std::string> SplitList(const std::vector<char>& buffer, uint32_t size) {
    std::vector<std::string> items;
    size_t at = 0;
    // The reported size is capped at the buffer's length.
    const size_t end = std::min<size_t>(size, buffer.size());
    // For example, "a\0bc\0\0" yields "a" and "bc"; strnlen keeps an unterminated last text within
    // the end.
    while (at < end && buffer[at] != '\0') {
        const char* text = buffer.data() + at;
        const size_t length = strnlen(text, end - at);
        items.emplace_back(text, length);
        at += length + 1;
    }
    return items;
}

std::string AdapterAddress(const std::string& name) {
    uint8_t record[vmpfei::kNetInfoRecordSize] = {};
    int count = 1;
    // Asks for one record; a failed call or zero records gives no address, and the description is
    // kept.
    if (!vmpfei::PacketGetNetInfoEx(name.c_str(), record, &count) || count < 1) return {};
    uint32_t headerOrder = 0;
    // Bytes 4 to 7 of the record hold the address in header order; memcpy reads them without
    // assuming alignment, and a zero value means no address.
    std::memcpy(&headerOrder, record + 4, 4);
    if (headerOrder == 0) return {};
    return ipv4::FormatHeaderOrder(headerOrder);
}

}  // namespace

bool CaptureLibraryAdapters::List(std::vector<std::string>& out) {
    std::vector<char> descriptions(kListBuffer, '\0');
    uint32_t size = kListBuffer;
    const bool ok = vmpfei::PacketGetDriverDescNames(descriptions.data(), &size) != 0;
    // A failed description read gives size 0, so the list is empty and the names are never read.
    std::vector<std::string> texts = SplitList(descriptions, ok ? size : 0);

    std::vector<char> names(kListBuffer, '\0');
    size = kListBuffer;
    if (ok && vmpfei::PacketGetAdapterNames(names.data(), &size)) {
        const std::vector<std::string> list = SplitList(names, size);
        // Only positions present in both lists are paired; extra names are ignored and extra
        // descriptions stay unchanged.
        for (size_t i = 0; i < list.size() && i < texts.size(); ++i) {
            const std::string address = AdapterAddress(list[i]);
            if (!address.empty()) texts[i] = list[i] + " (" + address + ")";
        }
    }
    out.insert(out.end(), texts.begin(), texts.end());
    // The result reflects only the description read; a failed name read still returns true with
    // plain descriptions.
    return ok;
}

}  // namespace ombrix
