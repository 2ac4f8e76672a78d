/*
 * Reads Linux's network state for display. The route table and /proc/net/snmp are read as text and
 * handed to parsers that take the text itself, so the parsers work on any text they are given.
 * getifaddrs and sysfs supply the interface's address, mask and driver. A file that cannot be read
 * gives empty text, and the parsers skip lines they cannot read, reporting nothing found rather
 * than failing.
 */
#include "tools/NetworkInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace ombrix {
namespace {

// A file that cannot be opened gives an empty text, which the parsers read as having no entries.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Dotted(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Splits on runs of spaces and tabs; leading, trailing and repeated blanks give no empty fields,
// so "eth0\t0\t" gives two fields.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Calls visit with each line, without its newline, and stops early when visit returns false. A
// final newline adds no empty last line, though empty lines between others are visited.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (!visit(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

// Succeeds only when the whole field is hex, so "0003x" fails.
bool ParseHex(std::string_view text, uint32_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

struct DefaultRoute {
    std::string interfaceName;
    uint32_t gateway = 0;  // as the route table prints it: the address bytes in memory order
    uint32_t metric = std::numeric_limits<uint32_t>::max();
};

// Default routes (destination and mask 0, up) of /proc/net/route, lowest metric first
// among those of `interfaceName` (every interface when empty).
std::optional<DefaultRoute> FindDefaultRoute(std::string_view table,
                                             std::string_view interfaceName) {
    std::optional<DefaultRoute> best;
    bool header = true;
    ForEachLine(table, [&](std::string_view line) {
        // The first line of the table holds the column names.
        if (header) {
            header = false;
            return true;
        }
        const auto f = Fields(line);
        // Reads the columns by position: 0 interface, 1 destination, 2 gateway, 3 flags, 6 metric
        // and 7 mask.
        uint32_t destination = 0, gateway = 0, flags = 0, mask = 0, metric = 0;
        if (f.size() < 8 || !ParseHex(f[1], destination) || !ParseHex(f[2], gateway) ||
            !ParseHex(f[3], flags) || !ParseHex(f[7], mask)) {
            return true;
        }
        // The metric column is decimal, unlike the hex columns beside it.
        const auto [end, ec] = std::from_chars(f[6].data(), f[6].data() + f[6].size(), metric);
        (void)end;
        if (ec != std::errc() || destination != 0 || mask != 0 || (flags & RTF_UP) == 0)
            return true;
        if (!interfaceName.empty() && f[0] != interfaceName) return true;
        // Only a strictly lower metric replaces the best route, so among equal metrics the
        // earliest line wins.
        if (!best || metric < best->metric) best = DefaultRoute{std::string(f[0]), gateway, metric};
        return true;
    });
    return best;
}

// Takes the driver's name from the last part of the device's driver link in sysfs; an interface
// without that link gives an empty name.
std::string DriverName(const std::string& interfaceName) {
    std::error_code error;
    const auto link = std::filesystem::read_symlink(
        std::filesystem::path("/sys/class/net") / interfaceName / "device" / "driver", error);
    return error ? std::string() : link.filename().string();
}

}  // namespace

std::string ParseDefaultGateway(std::string_view routeTable, std::string_view interfaceName) {
    in_addr gateway{};
    if (const auto route = FindDefaultRoute(routeTable, interfaceName)) {
        std::memcpy(&gateway, &route->gateway, 4);
    }
    return Dotted(gateway);
}

std::string DefaultRouteInterface(const std::string& routePath) {
    const auto route = FindDefaultRoute(ReadFile(routePath), {});
    return route ? route->interfaceName : std::string();
}

AdapterTexts ReadAdapterTexts(const std::string& interfaceName, const std::string& routePath) {
    AdapterTexts texts;
    texts.description = interfaceName;
    if (const std::string driver = DriverName(interfaceName); !driver.empty()) {
        texts.description += " (" + driver + ")";
    }
    in_addr address{}, netmask{};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
                interfaceName != a->ifa_name) {
                continue;
            }
            address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
            if (a->ifa_netmask != nullptr) {
                netmask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr;
            }
            break;
        }
        ::freeifaddrs(list);
    }
    texts.address = Dotted(address);
    texts.netmask = Dotted(netmask);
    texts.gateway = ParseDefaultGateway(ReadFile(routePath), interfaceName);
    return texts;
}

// The text holds two "Tcp:" lines: a line of names, then a line of values. The first is kept as
// the names, and the value under CurrEstab is read from the second, skipping index 0, the "Tcp:"
// label. Parsing stops after the values line, and a value that is not wholly decimal leaves the
// result empty.
std::optional<uint32_t> ParseCurrEstab(std::string_view snmp) {
    std::vector<std::string_view> names;
    std::optional<uint32_t> count;
    ForEachLine(snmp, [&](std::string_view line) {
        if (line.substr(0, 4) != "Tcp:") return true;
        auto fields = Fields(line);
        if (names.empty()) {
            names = std::move(fields);
            return true;
        }
        for (size_t i = 1; i < names.size() && i < fields.size(); ++i) {
            if (names[i] != "CurrEstab") continue;
            uint32_t value = 0;
            const auto [end, ec] =
                std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), value);
            if (ec == std::errc() && end == fields[i].data() + fields[i].size()) count = value;
        }
        return false;
    });
    return count;
}

// Writes value only when a count was parsed.
bool ReadTcpCurrEstab(uint32_t& value, const std::string& path) {
    const auto count = ParseCurrEstab(ReadFile(path));
    if (!count) return false;
    value = *count;
    return true;
}

}  // namespace ombrix
