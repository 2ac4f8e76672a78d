// Live capture on the machine's interfaces through libpcap.

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/CaptureHelperClient.h"
#include "platform/CaptureSource.h"
#include "platform/LiveCaptureSettings.h"

namespace ombrix::platform {
namespace {

// One interface as the AF_PACKET entry of getifaddrs reports it; mac stays zero-filled past the
// hardware address length when that length is under 6.
struct InterfaceInfo {
    std::string name;
    unsigned short type = 0;  // ARPHRD_*
    uint8_t mac[6] = {};
};

// Walks the getifaddrs list in its order and keeps link-level entries of Ethernet or loopback
// type; when getifaddrs fails the result is simply empty, so callers see no adapters rather than
// an error.
std::vector<InterfaceInfo> PacketInterfaces() {
    std::vector<InterfaceInfo> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // The driver's frames start with a 14-byte Ethernet header.
        if (link->sll_hatype != ARPHRD_ETHER && link->sll_hatype != ARPHRD_LOOPBACK) continue;
        InterfaceInfo info;
        info.name = it->ifa_name;
        info.type = link->sll_hatype;
        // The min caps the copy at the 6 bytes of mac, so a longer hardware address cannot overrun
        // it; a shorter one leaves the trailing bytes zero.
        std::memcpy(info.mac, link->sll_addr, std::min<std::size_t>(6, link->sll_halen));
        found.push_back(info);
    }
    freeifaddrs(list);
    return found;
}

// 17 characters plus the terminator fill the 18-byte buffer exactly, for example
// "00:1a:2b:3c:4d:5e".
std::string MacText(const uint8_t mac[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// The receive thread's pcap_dispatch: where its frames go.
struct DispatchTarget {
    pcap_t* handle;
    FrameSink* sink;
};

// A frame waits in the kernel's ring (32 MiB) until the driver's ring has room for it,
// rather than being dropped at once when the reader is behind: the driver's ring is far
// smaller, and a burst would overflow it while the kernel's still had room.
void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    const auto* target = reinterpret_cast<const DispatchTarget*>(user);
    // A false WaitForRoom means the capture is stopping; pcap_breakloop makes the running
    // pcap_dispatch return after this callback instead of delivering more frames.
    if (!target->sink->WaitForRoom(header->caplen)) {
        pcap_breakloop(target->handle);  // stopping: the frame goes with the capture
        return;
    }
    // caplen is what was captured and len the frame's length on the wire; they differ when the
    // snapshot length cut the frame.
    target->sink->Frame(bytes, header->caplen, header->len);
}

class LiveSource final : public CaptureSource {
public:
    // index_ is initialised from info_.name, which works only because info_ is declared before
    // index_; if_nametoindex gives 0 when the name no longer exists.
    LiveSource(pcap_t* handle, InterfaceInfo info)
        : handle_(handle), info_(std::move(info)), index_(static_cast<int>(if_nametoindex(info_.name.c_str()))) {}
    ~LiveSource() override {
        // The promiscuous membership is dropped while the capture socket is still open, since it
        // is tied to that socket.
        if (promiscuous_) SetPromiscuous(false);
        pcap_close(handle_);
        if (sender_) pcap_close(sender_);
    }

    void Dispatch(int timeoutMs, FrameSink& sink) override {
        pollfd ready{pcap_get_selectable_fd(handle_), POLLIN, 0};
        // A time-out or poll error returns with nothing delivered, which lets the receive thread
        // come back and check whether it must stop.
        if (poll(&ready, 1, timeoutMs) <= 0) return;
        // Non-blocking: takes what is there and returns.
        DispatchTarget target{handle_, &sink};
        pcap_dispatch(handle_, -1, OnFrame, reinterpret_cast<u_char*>(&target));
    }

    bool Send(const uint8_t* frame, uint32_t length) override {
        // A handle of its own: the capture handle belongs to the receive thread.
        if (!sender_) {
            char error[PCAP_ERRBUF_SIZE] = {};
            sender_ = pcap_create(info_.name.c_str(), error);
            if (!sender_) return false;
            // This handle only injects frames, so a 64-byte snapshot length keeps its receive side
            // small.
            pcap_set_snaplen(sender_, 64);
            if (pcap_activate(sender_) < 0) {
                pcap_close(sender_);
                sender_ = nullptr;
                return false;
            }
        }
        // pcap_inject returns the bytes written or -1; a short write counts as a failure like an
        // error does.
        return pcap_inject(sender_, frame, length) == static_cast<int>(length);
    }

    bool SetPromiscuous(bool on) override {
        // Repeated calls with the same setting return at once, so the membership is never added or
        // dropped twice.
        if (on == promiscuous_) return true;
        packet_mreq request{};
        request.mr_ifindex = index_;
        request.mr_type = PACKET_MR_PROMISC;
        if (setsockopt(pcap_fileno(handle_), SOL_PACKET,
                       on ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &request,
                       sizeof request) != 0) {
            return false;
        }
        promiscuous_ = on;
        return true;
    }

    uint64_t Drops() const override {
        pcap_stat stats{};
        // A failed query reports 0 drops; the two kernel counters are added in 64 bits so their
        // sum cannot wrap.
        if (pcap_stats(handle_, &stats) != 0) return 0;
        return uint64_t{stats.ps_drop} + stats.ps_ifdrop;
    }

    bool MacAddress(uint8_t mac[6]) const override {
        std::memcpy(mac, info_.mac, 6);
        // The address is copied in every case, but only an Ethernet interface reports it as a real
        // MAC; loopback returns false.
        return info_.type == ARPHRD_ETHER;
    }

private:
    pcap_t* handle_;
    pcap_t* sender_ = nullptr;
    InterfaceInfo info_;
    int index_;
    bool promiscuous_ = false;
};

class LiveBackend final : public CaptureBackend {
public:
    // Builds a description from the kind and name, with the MAC appended only for Ethernet, for
    // example "Wireless interface wlan0 (00:1a:2b:3c:4d:5e)" or "Loopback interface lo"; a
    // wireless interface is recognised by its sysfs wireless directory.
    std::vector<AdapterDescription> Adapters() override {
        std::vector<AdapterDescription> adapters;
        for (const InterfaceInfo& info : PacketInterfaces()) {
            std::string kind = "Ethernet interface";
            if (info.type == ARPHRD_LOOPBACK) {
                kind = "Loopback interface";
            } else if (std::filesystem::exists("/sys/class/net/" + info.name + "/wireless")) {
                kind = "Wireless interface";
            }
            std::string description = kind + " " + info.name;
            if (info.type == ARPHRD_ETHER) description += " (" + MacText(info.mac) + ")";
            adapters.push_back({info.name, description});
        }
        return adapters;
    }

    std::unique_ptr<CaptureSource> Open(const std::string& name, Problem* error) override {
        // The interfaces are listed again at each open, so a name that has since disappeared is
        // rejected here.
        std::vector<InterfaceInfo> interfaces = PacketInterfaces();
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](const InterfaceInfo& i) { return i.name == name; });
        if (it == interfaces.end()) {
            *error = Problem::Sentence("no Ethernet or loopback interface named \"" + name + "\"");
            return nullptr;
        }
        // Without the capability of its own, the helper captures for this process.
        if (!CanCaptureDirectly()) return OpenHelperCapture(name, it->mac, it->type == ARPHRD_ETHER, error);
        char text[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = pcap_create(name.c_str(), text);
        if (!handle) {
            *error = Problem::Sentence(text);
            return nullptr;
        }
        ConfigureLiveCapture(handle);
        // Negative results are errors; positive ones are warnings, and the capture goes on with
        // them.
        const int status = pcap_activate(handle);
        if (status < 0) {
            *error = status == PCAP_ERROR_PERM_DENIED
                         ? PrivilegeProblem(name)
                         : Problem::Sentence("cannot capture on \"" + name + "\": " + pcap_geterr(handle));
            pcap_close(handle);
            return nullptr;
        }
        // Only the Ethernet link type matches the driver's 14-byte header; non-blocking mode lets
        // Dispatch's pcap_dispatch take what is buffered and return.
        if (pcap_datalink(handle) != DLT_EN10MB || pcap_setnonblock(handle, 1, text) != 0) {
            *error = Problem::Sentence("cannot capture Ethernet frames on \"" + name + "\"");
            pcap_close(handle);
            return nullptr;
        }
        return std::make_unique<LiveSource>(handle, *it);
    }

    bool NetInfo(const std::string& name, uint8_t address[4], uint8_t mask[4],
                 uint8_t gateway[4]) override {
        return InterfaceNetInfo(name, address, mask, gateway);
    }
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeLiveBackend() { return std::make_unique<LiveBackend>(); }

}  // namespace ombrix::platform
