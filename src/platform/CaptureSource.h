#pragma once
// Where the Linux platform gets frames from: a back end lists adapters and opens them as
// capture sources (a libpcap live capture, or a pcap file replay).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Problem.h"

namespace ombrix::platform {

struct AdapterDescription {
    std::string name;         // the driver name the driver lists and opens (e.g. "eth0")
    std::string description;  // what it is, for people
};

// Receives the frames of one source; implemented by the platform's receive thread.
class FrameSink {
public:
    // One frame: `caplen` bytes at `data` of a frame of `wirelen` bytes on the wire.
    virtual void Frame(const uint8_t* data, uint32_t caplen, uint32_t wirelen) = 0;
    // For sources that can hold frames back (a replay; a live capture, whose frames wait
    // in the kernel's or the helper's ring): waits until a frame of which `bytes` bytes
    // were captured (the driver reserves room for those, whatever the wire length) can be
    // stored. False when the source is being stopped.
    virtual bool WaitForRoom(uint32_t bytes) = 0;
    // True once the source is asked to stop.
    virtual bool Stopping() const = 0;
    // The source has nothing more for now (a replayed pipe whose writer pauses, a paced
    // replay before its next frame is due): the frames delivered so far are to reach
    // their reader without waiting for more, and the next frame starts a new burst (with
    // a time stamp of its own).
    virtual void Idle() {}

protected:
    ~FrameSink() = default;
};

// One opened adapter. Dispatch runs on the platform's receive thread; Send and
// SetPromiscuous on a request thread (under the driver lock); both may overlap.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Delivers the frames that arrive within about `timeoutMs`; returns at once when
    // there are none and none can come (a finished replay waits out the time-out).
    virtual void Dispatch(int timeoutMs, FrameSink& sink) = 0;
    virtual bool Send(const uint8_t* frame, uint32_t length) = 0;
    virtual bool SetPromiscuous(bool on) = 0;
    // Frames the kernel (or the source) dropped before the driver saw them.
    virtual uint64_t Drops() const = 0;
    // A replay has handed over every frame of its file.
    virtual bool Finished() const { return false; }
    // Once Finished: how a replay's file was damaged: why it ended before the end of its
    // file (what libpcap reported and how many records were read before it), and how many
    // self-contradictory records were skipped; empty when every record was read whole.
    virtual std::string ReplayError() const { return {}; }
    // The adapter's MAC address; false when it has none.
    virtual bool MacAddress(uint8_t mac[6]) const = 0;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    virtual std::vector<AdapterDescription> Adapters() = 0;
    // Null with the reason in *error when the adapter cannot be opened.
    virtual std::unique_ptr<CaptureSource> Open(const std::string& name, Problem* error) = 0;
    // IPv4 address, mask and gateway of an adapter, as bytes in header order.
    virtual bool NetInfo(const std::string& name, uint8_t address[4], uint8_t mask[4],
                         uint8_t gateway[4]) = 0;
};

// The machine's network interfaces through libpcap.
std::unique_ptr<CaptureBackend> MakeLiveBackend();
// One adapter that replays `path`: paced by the file's timestamps, or as fast as the
// reader takes the frames (never dropping one).
std::unique_ptr<CaptureBackend> MakeReplayBackend(const std::string& path, bool paced);

// Name of the replay adapter.
inline constexpr const char* kReplayAdapterName = "pcap-replay";

// Address, mask and gateway of a network interface from getifaddrs and /proc/net/route.
bool InterfaceNetInfo(const std::string& name, uint8_t address[4], uint8_t mask[4],
                      uint8_t gateway[4]);

// The message for a capture that the kernel refused for want of privilege.
std::string PrivilegeMessage(const std::string& adapter);
Problem PrivilegeProblem(const std::string& adapter);

}  // namespace ombrix::platform
