#pragma once
// Readers behind the network information window: the texts of the adapter in use and the
// number of established TCP connections of the machine (of its network namespace).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// The four texts the window shows; an address that the interface does not have reads
// "0.0.0.0", as the adapter table writes a missing address.
struct AdapterTexts {
    std::string description;  // "<interface>" or "<interface> (<driver>)"
    std::string address;
    std::string netmask;
    std::string gateway;
};

// Reads the first IPv4 address and its mask of `interfaceName` (getifaddrs), its default
// gateway (the route table at `routePath`) and its driver (sysfs).
AdapterTexts ReadAdapterTexts(const std::string& interfaceName,
                              const std::string& routePath = "/proc/net/route");

// The interface of the default route with the lowest metric; empty when there is none.
std::string DefaultRouteInterface(const std::string& routePath = "/proc/net/route");

// The gateway of the default route of `interfaceName` in the text of /proc/net/route, as
// "a.b.c.d"; "0.0.0.0" when it has none.
std::string ParseDefaultGateway(std::string_view routeTable, std::string_view interfaceName);

// CurrEstab of the "Tcp:" lines of /proc/net/snmp; nothing when the text lacks it.
std::optional<uint32_t> ParseCurrEstab(std::string_view snmp);

// Reads CurrEstab from `path` into `value`; on failure returns false and leaves `value` as
// it was, so the window shows the previous count.
bool ReadTcpCurrEstab(uint32_t& value, const std::string& path = "/proc/net/snmp");

}  // namespace ombrix
