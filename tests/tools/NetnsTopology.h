#pragma once
// Three network namespaces made for one test and removed when it ends (also when it
// fails): a client, a router and a destination, joined by two veth pairs.
//
//   client 10.201.1.2/24 --- 10.201.1.1 router 10.201.2.1 --- 10.201.2.2/24 destination
//
// The router forwards and answers without ICMP rate limits; the client admits every group
// to ICMP datagram sockets. Code runs inside a namespace on a thread of its own (InNs).

#include <functional>
#include <string>
#include <vector>

namespace ombrix::testing {

class NetnsTopology {
public:
    static constexpr const char* kRouterNear = "10.201.1.1";
    static constexpr const char* kDestination = "10.201.2.2";

    NetnsTopology();
    ~NetnsTopology();
    NetnsTopology(const NetnsTopology&) = delete;
    NetnsTopology& operator=(const NetnsTopology&) = delete;

    // Empty when the namespaces are up; otherwise why they could not be made.
    const std::string& failure() const { return failure_; }

    const std::string& client() const { return names_[0]; }
    const std::string& router() const { return names_[1]; }
    const std::string& destination() const { return names_[2]; }

    // Runs `body` on a new thread that has entered namespace `ns`, and waits for it.
    // False when the thread could not enter it.
    static bool InNs(const std::string& ns, const std::function<void()>& body);
    // Runs "ip netns exec <ns> <command>"; true on exit status 0.
    static bool Exec(const std::string& ns, const std::string& command);

private:
    void Remove();

    std::vector<std::string> names_;
    std::string failure_;
};

}  // namespace ombrix::testing
