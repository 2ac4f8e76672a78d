// Live capture through the capture helper: the helper's libpcap fills a shared ring
// (platform/FrameRing.h) that the receive thread empties into the driver.

#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/CaptureHelperClient.h"
#include "platform/FrameRing.h"

namespace ombrix::platform {
namespace {

class HelperSource final : public CaptureSource {
public:
    HelperSource(std::unique_ptr<CaptureHelperConnection> connection, void* memory, int wake,
                 const uint8_t mac[6], bool hasMac)
        : connection_(std::move(connection)), memory_(memory), wake_(wake), ring_(memory), hasMac_(hasMac) {
        std::memcpy(mac_, mac, 6);
    }
    ~HelperSource() override {
        if (promiscuous_) SetPromiscuous(false);
        connection_.reset();
        munmap(memory_, kRingMemoryBytes);
        close(wake_);
    }

    void Dispatch(int timeoutMs, FrameSink& sink) override {
        if (Drain(sink) > 0) return;
        // Once the helper is gone only the time-out passes, as with an idle interface.
        pollfd ready[2] = {{wake_, POLLIN, 0}, {gone_ ? -1 : connection_->Socket(), 0, 0}};
        if (poll(ready, 2, timeoutMs) <= 0) return;
        if (ready[1].revents & (POLLHUP | POLLERR)) gone_ = true;
        if (ready[0].revents & POLLIN) {
            uint64_t count;
            if (read(wake_, &count, sizeof count) < 0) {
                // Nothing signalled after all: the ring says what there is.
            }
            Drain(sink);
        }
    }

    bool Send(const uint8_t* frame, uint32_t length) override {
        if (length > helper::kMaxSentFrame) return false;
        helper::HelperRequest request;
        request.op = helper::Op::SendFrame;
        request.argument = length;
        helper::HelperReply reply;
        return connection_->Ask(request, frame, length, &reply, nullptr, 0) && reply.error == 0;
    }

    bool SetPromiscuous(bool on) override {
        helper::HelperRequest request;
        request.op = helper::Op::SetPromiscuous;
        request.argument = on ? 1 : 0;
        helper::HelperReply reply;
        if (!connection_->Ask(request, nullptr, 0, &reply, nullptr, 0) || reply.error != 0) return false;
        promiscuous_ = on;
        return true;
    }

    uint64_t Drops() const override { return ring_.Drops(); }

    bool MacAddress(uint8_t mac[6]) const override {
        std::memcpy(mac, mac_, 6);
        return hasMac_;
    }

private:
    uint32_t Drain(FrameSink& sink) {
        // A frame waits in the helper's ring until the driver's ring has room for it, as
        // a live capture's waits in the kernel's (LiveCapture.cpp).
        return ring_.Drain([&sink](const uint8_t* data, uint32_t caplen, uint32_t wirelen) {
            if (sink.WaitForRoom(caplen)) sink.Frame(data, caplen, wirelen);
        });
    }

    std::unique_ptr<CaptureHelperConnection> connection_;
    void* memory_;
    int wake_;
    FrameRingConsumer ring_;
    uint8_t mac_[6];
    bool hasMac_;
    bool promiscuous_ = false;
    bool gone_ = false;  // receive thread only
};

void CloseAll(const int* fds, int count) {
    for (int i = 0; i < count; ++i) {
        if (fds[i] >= 0) close(fds[i]);
    }
}

// The name of the user this process runs as, as the helper checks it (its number when the
// user database has no entry).
std::string CallerName() {
    const passwd* user = getpwuid(getuid());
    return user ? std::string(user->pw_name) : std::to_string(getuid());
}

}  // namespace

std::unique_ptr<CaptureSource> OpenHelperCapture(const std::string& name, const uint8_t mac[6], bool hasMac,
                                                 Problem* error) {
    helper::HelperRequest request;
    if (name.size() >= sizeof request.name) {
        *error = Problem::Sentence("no Ethernet or loopback interface named \"" + name + "\"");
        return nullptr;
    }
    auto connection = CaptureHelperConnection::Start(name, error);
    if (!connection) return nullptr;
    request.op = helper::Op::OpenCapture;
    std::strncpy(request.name, name.c_str(), sizeof request.name - 1);
    helper::HelperReply reply;
    int fds[2] = {-1, -1};
    if (!connection->Ask(request, nullptr, 0, &reply, fds, 2)) {
        CloseAll(fds, 2);
        *error = Problem::Sentence("the capture helper " + CaptureHelperPath() + " ended without an answer");
        return nullptr;
    }
    if (reply.error == EPERM) {  // the caller is not in the helper's group
        CloseAll(fds, 2);
        *error = Problem(ProblemCode::CaptureHelperRefused, {CallerName(), helper::kHelperGroup});
        return nullptr;
    }
    if (reply.error != 0 || fds[0] < 0 || fds[1] < 0) {
        CloseAll(fds, 2);
        *error = Problem::Sentence(reply.message[0] ? reply.message : "the capture helper sent no frame ring");
        return nullptr;
    }
    void* memory = mmap(nullptr, kRingMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0);
    close(fds[0]);
    if (memory == MAP_FAILED || !FrameRingConsumer(memory).Valid()) {
        if (memory != MAP_FAILED) munmap(memory, kRingMemoryBytes);
        close(fds[1]);
        *error = Problem::Sentence("the capture helper's frame ring cannot be used");
        return nullptr;
    }
    return std::make_unique<HelperSource>(std::move(connection), memory, fds[1], mac, hasMac);
}

}  // namespace ombrix::platform
