/*
 * Builds a three-namespace network of client, router and destination for one test by running ip
 * commands through the shell, and removes it again. The client and destination each sit on their
 * own /24, joined to the router by a veth pair, and the router forwards between them. Names carry
 * a prefix and the pid, so namespaces left by dead processes can be found and deleted before each
 * build. A failed step leaves a reason in failure_ and removes what was made. InNs runs code
 * inside a namespace, and Exec runs a command there.
 */
#include "NetnsTopology.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ombrix::testing {
namespace {

constexpr const char* kPrefix = "ombrix-t";

// Output is discarded. Only a zero exit status from the shell counts as success.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Namespaces left by a test process that died before it could remove them.
void RemoveStale() {
    std::error_code error;
    // With the error_code form, a missing /var/run/netns gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/var/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        // A name is the prefix, a pid and a role suffix. For example, ombrix-t4242-c yields pid
        // 4242, since strtol stops at '-'. The namespace is deleted only when kill with signal 0
        // fails with ESRCH, so namespaces of live processes, including ones of other users that
        // give EPERM, are kept.
        if (name.rfind(kPrefix, 0) != 0) continue;
        const long pid =
            std::strtol(name.c_str() + std::char_traits<char>::length(kPrefix), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH) {
            Run("ip netns del " + name);
        }
    }
}

}  // namespace

NetnsTopology::NetnsTopology() {
    RemoveStale();
    // The names end in c, r and d for the client, router and destination roles. Remove first
    // clears any leftovers carrying this same pid.
    const std::string base = kPrefix + std::to_string(::getpid()) + "-";
    for (const char* role : {"c", "r", "d"}) names_.push_back(base + role);
    Remove();
    for (const auto& ns : names_) {
        if (!Run("ip netns add " + ns)) {
            failure_ = "cannot create network namespaces (ip netns add " + ns +
                       " failed; needs root or CAP_SYS_ADMIN)";
            Remove();
            return;
        }
    }
    const std::string& c = client();
    const std::string& r = router();
    const std::string& d = destination();
    // The veth pairs must exist before their addresses are added and their links set up.
    // ip_forward lets the router pass traffic. icmp_ratelimit 0 lets each rapid probe get its ICMP
    // answer. Only the client's ping_group_range is widened, which the privilege tests rely on.
    const std::vector<std::string> steps = {
        "ip -n " + c + " link add vc type veth peer name vrc netns " + r,
        "ip -n " + d + " link add vd type veth peer name vrd netns " + r,
        "ip -n " + c + " addr add 10.201.1.2/24 dev vc",
        "ip -n " + r + " addr add 10.201.1.1/24 dev vrc",
        "ip -n " + r + " addr add 10.201.2.1/24 dev vrd",
        "ip -n " + d + " addr add 10.201.2.2/24 dev vd",
        "ip -n " + c + " link set lo up",
        "ip -n " + r + " link set lo up",
        "ip -n " + d + " link set lo up",
        "ip -n " + c + " link set vc up",
        "ip -n " + r + " link set vrc up",
        "ip -n " + r + " link set vrd up",
        "ip -n " + d + " link set vd up",
        "ip -n " + c + " route add default via 10.201.1.1",
        "ip -n " + d + " route add default via 10.201.2.1",
        "ip netns exec " + r + " sysctl -qw net.ipv4.ip_forward=1",
        "ip netns exec " + r + " sysctl -qw net.ipv4.icmp_ratelimit=0",
        "ip netns exec " + c + " sysctl -qw net.ipv4.ping_group_range='0 2147483647'",
    };
    for (const auto& step : steps) {
        if (!Run(step)) {
            failure_ = "cannot set up the test namespaces: " + step;
            Remove();
            return;
        }
    }
}

NetnsTopology::~NetnsTopology() {
    Remove();
}

// Deletes only names whose file exists, so it can run more than once, including from the
// constructor before anything has been made.
void NetnsTopology::Remove() {
    for (const auto& ns : names_) {
        if (std::filesystem::exists("/var/run/netns/" + ns)) Run("ip netns del " + ns);
    }
}

bool NetnsTopology::Exec(const std::string& ns, const std::string& command) {
    return Run("ip netns exec " + ns + " " + command);
}

// Runs body on a new thread that is joined before returning, so the caller's thread never changes
// namespace. Returns false without running body when the namespace file cannot be opened or setns
// fails.
bool NetnsTopology::InNs(const std::string& ns, const std::function<void()>& body) {
    bool entered = false;
    std::thread thread([&] {
        const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        // setns changes the namespace of this thread only; the thread ends after the body,
        // so no other code of the test runs in the namespace.
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered) body();
    });
    thread.join();
    return entered;
}

}  // namespace ombrix::testing
