/*
 * Finds the network settings of one interface and builds the message about a missing capture
 * privilege. InterfaceNetInfo takes the interface's IPv4 address and mask from getifaddrs, and its
 * gateway from the default route in /proc/net/route. The two look-ups are independent of each
 * other. PrivilegeProblem names the running program's own path in its problem.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/CaptureSource.h"

namespace ombrix::platform {

bool InterfaceNetInfo(const std::string& name, uint8_t address[4], uint8_t mask[4],
                      uint8_t gateway[4]) {
    std::memset(address, 0, 4);
    std::memset(mask, 0, 4);
    std::memset(gateway, 0, 4);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // Only the first IPv4 entry of the named interface is used, because the loop breaks after
        // it.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || name != it->ifa_name) continue;
        std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
        if (it->ifa_netmask) {
            std::memcpy(mask, &reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr, 4);
        }
        found = true;
        break;
    }
    freeifaddrs(list);

    // Columns: Iface Destination Gateway Flags ...; addresses are the 32-bit value of the
    // address as it lies in memory, printed in hexadecimal by a little-endian kernel.
    std::ifstream routes("/proc/net/route");
    std::string line;
    // Skips the column heading line.
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, via;
        if (!(fields >> iface >> destination >> via) || iface != name || destination != "00000000") {
            continue;
        }
        const auto value = static_cast<uint32_t>(std::strtoul(via.c_str(), nullptr, 16));
        // Byte i is bits 8i to 8i+7. For example, "0100A8C0" gives 0x0100A8C0, which becomes
        // 192.168.0.1.
        for (int i = 0; i < 4; ++i) gateway[i] = static_cast<uint8_t>(value >> (8 * i));
        break;
    }
    // Reflects only whether an address was found; the gateway can be filled even when this is
    // false.
    return found;
}

Problem PrivilegeProblem(const std::string& adapter) {
    char self[4096] = {};
    // readlink writes no terminating NUL, so only n bytes are used; on failure the text
    // "<program>" stands in the message.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "<program>";
    return Problem(ProblemCode::CaptureNeedsCapability, {adapter, "CAP_NET_RAW", "cap_net_raw+ep", program});
}

std::string PrivilegeMessage(const std::string& adapter) { return EnglishText(PrivilegeProblem(adapter)); }

}  // namespace ombrix::platform
