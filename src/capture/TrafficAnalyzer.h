#pragma once
// CTrafficAnalyzer: decodes every captured frame (FrameDecoder), classifies its IPv4
// datagram as local, upload, download or outside traffic of the monitored range, and
// accounts it in the per-host, path, visit and category tables. Owned by the main monitor
// window.
//
// With countIpv6 (the default) it also steps over one or two VLAN tags (0x8100, 0x88A8,
// 0x9100) to the inner type, and counts IPv6 datagrams into the hosts whose Ethernet
// addresses sent and received them (see LinkTable for how those are learned): local when
// both ends are hosts, upload or download when one is, nowhere when neither is. Without
// it only untagged IPv4 frames count.
//
// What a datagram counts for is its claimed length bounded by its frame's length on the
// wire (the record's datalen, less the link header; see FrameDecoder): a frame whose header
// claims more than it carried counts at that bound, and is counted among the run's suspect
// frames (SuspectFrames). A first fragment equal in family, source, destination, transport,
// identification and length to one captured less than a second apart is counted once
// (FirstFragmentFilter, by the records' capture times); learning is not affected.
//
// Threads and lock:
//  - The capture thread (CPacketCapture::Run) walks each receive buffer. Per frame, without
//    the lock: decoding, the link table's learning (at the record's capture time, the
//    link table's only clock) and the attribution of a counted
//    datagram to its ends' hosts, which joins the batch (DatagramBatch, frame order);
//    a repeated first fragment is left out before it joins, and a suspect one counted.
//    The batch is accounted in one hold of the table lock when it is full and at the end
//    of every buffer, so every frame of a buffer is accounted before the buffer is read
//    again (the summaries point into it). Under the lock, datagram by datagram: the reset
//    requests, the path, host and category counts, the web request sniffer and the TLS
//    server name tracker (whose own state only the capture thread touches).
//  - The UI thread calls StartCapture/StopCapture, the Copy/Take operations (which take
//    the table lock for a copy costing O(entries), or a swap, and so see the tables
//    between two batches), the Request* operations (one atomic store each, no lock) and
//    reads the category totals and the suspect frame count without the lock.
//  - The category totals, the suspect frame count and the current day and month are
//    written by the capture thread only (and by StartCapture before the thread exists);
//    the day and month once per buffer, before its frames.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "capture/CategoryCounters.h"
#include "capture/FrameDecoder.h"
#include "capture/HostTable.h"
#include "capture/Ipv6Tables.h"
#include "capture/LinkTable.h"
#include "capture/PacketCapture.h"
#include "capture/PathTable.h"
#include "capture/StatisticsSnapshot.h"
#include "capture/VisitTable.h"
#include "common/DateTime.h"
#include "common/Ipv4.h"

namespace ombrix {

class Clock;
class DatagramBatch;
class FirstFragmentFilter;
class ServerNameTracker;
struct AttributedDatagram;
struct DatagramEnds;

struct AnalyzerSettings {
    // The monitored range as dotted text (IpRange_begin, IpRange_end), both ends
    // included. Text that is not a dotted address reads as 0.0.0.0.
    std::string rangeBegin;
    std::string rangeEnd;
    // The run's database file (relative paths from the working folder): the snapshot
    // files live in its folder (snapshot::DirectoryForDatabase), made when missing. The
    // engine sets the store's (SnapshotAnchor).
    std::string databaseFile = "Ombrix_DB.mdb";
    // Where earlier versions kept the one snapshot of all runs: the program's folder when
    // it is not a system folder, else the user's data folder. Empty: ProgramDirectory()
    // and UserDataDirectory(). A snapshot found there is moved into the database's folder
    // when that holds none and the former folder holds no database of its own
    // (snapshot::TakeOverFormerSnapshot).
    std::string programDirectory;
    std::string dataDirectory;
    // The request log, created empty and held open for the analyzer's life.
    std::string requestLogPath = "httpreq.log";
    // Also record the server name of every TLS ClientHello that an inside host sends to
    // the outside, as a visit with an empty request path.
    bool recordServerNames = true;
    // Step over VLAN tags and count IPv6 datagrams into the hosts they belong to.
    bool countIpv6 = true;
};

class CTrafficAnalyzer : public CPacketCapture {
public:
    static constexpr uint32_t kBufferBytes = 0x80000;  // user and kernel buffer of a run

    // Converts the range, creates the request log, loads the snapshot and sets the
    // current day and month from `clock`. `clock` and `messages` must outlive this object.
    CTrafficAnalyzer(const AnalyzerSettings& settings, const Clock& clock,
                     MessageBoxAsker& messages);
    // Ends the capture thread first (waiting for it), then closes the log and adapters.
    ~CTrafficAnalyzer() override;

    // One run of monitoring. StartCapture: enumerate the adapters (false, and
    // MonitoringActive cleared, when the lists cannot be read), set MonitoringActive,
    // record the run start time, clear the run totals and the suspect frame count and open
    // `adapterIndex` with 512 KiB buffers in promiscuous mode. A thread left over from an
    // earlier run is joined first. The run starts at the clock's time, or at `notBefore`
    // when that is later (the second of a run the store already holds is taken).
    bool StartCapture(int adapterIndex, DateTime notBefore = DateTime());
    // Clears MonitoringActive, saves the snapshot, ends the capture thread (at most
    // 1000 ms: a thread still busy then closes the adapter itself as it ends) and closes
    // the adapter of the run.
    void StopCapture();

    // --- UI thread side ---
    // Copies every host, in HostTable's iteration order, into `destination` (adding or
    // overwriting by address). True when all entries were copied.
    bool CopyHostTable(HostTable& destination) const;
    // CopyHostTable, then sets every live host's step counters to 0, in one hold of the
    // lock: the statistics step's copy and reset. Bytes counted after it go to the next
    // step, and a step with no traffic since reads zero speeds, whether or not a datagram
    // came to carry out a reset request.
    bool TakeHostSteps(HostTable& destination);
    // Sets `destination`'s byte count of every path to the live count (nothing cleared).
    void CopyPathTable(PathTable& destination) const;
    // Moves every path into `destination` and empties the live table in one hold of the
    // lock, so no datagram counted between a copy and a clear is lost. Use this rather
    // than CopyPathTable + RequestPathClear.
    void TakePathTable(PathTable& destination);
    // Moves every visit entry with its count into `destination` and empties the live
    // table in one hold of the lock.
    void TakeVisitTable(VisitTable& destination);
    // The same for the IPv6 paths and visits.
    void TakeIpv6PathTable(Ipv6PathTable& destination);
    void TakeIpv6VisitTable(Ipv6VisitTable& destination);

    // Requests that the capture thread applies before it accounts its next TCP or UDP
    // datagram (kept for callers that rely on them; the statistics step uses
    // TakeHostSteps and TakePathTable, which act at once).
    void RequestStepReset() { resetSteps_.store(true, std::memory_order_release); }
    void RequestPathClear() { clearPaths_.store(true, std::memory_order_release); }
    // `address` in header byte order; 0 means none.
    void RequestHostReset(uint32_t address) {
        resetHost_.store(address, std::memory_order_release);
    }

    // Category totals; readable from any thread without the lock.
    const CategoryCounters& RunDown() const { return runDown_; }
    const CategoryCounters& RunUp() const { return runUp_; }
    const CategoryHistory& History() const { return history_; }
    // The run's frames whose datagram claimed more bytes than the frame carried on the wire
    // and was counted at that bound instead (a repeated first fragment, not counted, is not
    // among them); cleared by StartCapture. Readable from any thread without the lock.
    uint64_t SuspectFrames() const { return suspectFrames_.load(std::memory_order_relaxed); }
    // The run's frames the capture handed over, counted or not (ARP, other protocols, a
    // repeated first fragment); cleared by StartCapture. Readable from any thread without
    // the lock.
    uint64_t Frames() const { return frames_.load(std::memory_order_relaxed); }
    int CurrentDay() const { return currentDay_.load(std::memory_order_relaxed); }
    int CurrentMonth() const { return currentMonth_.load(std::memory_order_relaxed); }

    DateTime RunStartTime() const { return runStart_; }
    // True when a header-order address lies in the monitored range.
    bool InRange(uint32_t address) const {
        const uint32_t host = ipv4::HostFromHeaderOrder(address);
        return host >= rangeFirst_ && host <= rangeLast_;
    }
    const std::string& SnapshotDirectory() const { return snapshotDir_; }
    // What the analyzer learned of Ethernet addresses; null when IPv6 is not counted.
    // Capture thread only (tests read it between buffers).
    const LinkTable* Links() const { return links_.get(); }
    // Writes the snapshot now; false when it could not be written, with the reason in
    // SnapshotError() until the next save.
    bool SaveSnapshot();
    // Why the last save failed (naming the file); empty after a good one.
    const std::string& SnapshotError() const { return snapshotError_; }

protected:
    // The capture thread's side of a receive buffer: the date check before its frames;
    // per frame the decoding, learning and attribution into the batch (accounted when
    // full); the batch's accounting after the last frame.
    void OnBuffer() override;
    void OnPacket(const CaptureRecord& record, const uint8_t* frame) override;
    void OnBufferDone() override;

private:
    // Day and month rollover from one reading of the clock.
    void CheckDate();
    // Capture thread, no lock: what the frame teaches the link table, and which ends of
    // a counted datagram are hosts.
    void Learn(const DatagramSummary& summary);
    void Attribute(const DatagramSummary& summary, DatagramEnds& ends);
    // Accounts the batch's datagrams in frame order in one hold of the table lock, then
    // empties it. Capture thread.
    void AccountBatch();
    // REQUIRES: table lock held (and the capture thread, for the sniffer and tracker).
    void Account(const AttributedDatagram& datagram);
    // The reading of an upload's TCP segment, of either family: its web request and the
    // server name of its TLS ClientHello become visits. REQUIRES: table lock held.
    void ReadUpload(const AttributedDatagram& datagram);
    void AddVisit(const AttributedDatagram& datagram, std::string_view hostName,
                  std::string_view requestPath);
    void ApplyRequests();  // REQUIRES: table lock held
    bool CopyHostsLocked(HostTable& destination) const;  // REQUIRES: table lock held
    // Adds an internet datagram's length to the category totals of the current day, the
    // current month and the run, in one direction. Capture thread only.
    enum class Direction { Up, Down };
    void AddInternetTotals(Direction direction, Category category, uint32_t length);
    // The host and category accounting of one TCP or UDP datagram whose ends are known
    // as hosts or not. REQUIRES: table lock held.
    void CountHosts(const DatagramSummary& summary, const DatagramEnds& ends);

    const Clock& clock_;
    uint32_t rangeFirst_ = 0;  // host order
    uint32_t rangeLast_ = 0;
    std::string snapshotDir_;
    std::string snapshotError_;
    std::FILE* requestLog_ = nullptr;

    mutable std::mutex tableMutex_;
    HostTable hosts_;    // GUARDED_BY(tableMutex_)
    PathTable paths_;    // GUARDED_BY(tableMutex_)
    VisitTable visits_;  // GUARDED_BY(tableMutex_)
    Ipv6PathTable paths6_;    // GUARDED_BY(tableMutex_)
    Ipv6VisitTable visits6_;  // GUARDED_BY(tableMutex_)
    // Capture thread only; null when server names are not recorded.
    std::unique_ptr<ServerNameTracker> serverNames_;
    // Capture thread only; null when IPv6 is not counted (and tags are not stepped over).
    std::unique_ptr<LinkTable> links_;
    // Decodes the link layer (tags, IPv6, learning) exactly when links_ exists.
    FrameDecoder decoder_;
    // Capture thread only: the datagrams decoded and not yet accounted (none between
    // buffers).
    std::unique_ptr<DatagramBatch> batch_;
    // Capture thread only: the first fragments of the last second.
    std::unique_ptr<FirstFragmentFilter> firstFragments_;
    std::atomic<bool> resetSteps_{false};
    std::atomic<bool> clearPaths_{false};
    std::atomic<uint32_t> resetHost_{0};

    CategoryCounters runDown_;
    CategoryCounters runUp_;
    // One writer (the capture thread; StartCapture before it exists): a relaxed load and
    // store per suspect frame.
    std::atomic<uint64_t> suspectFrames_{0};
    std::atomic<uint64_t> frames_{0};  // the same way, per frame
    CategoryHistory history_;
    std::atomic<int> currentDay_{1};    // 1-31
    std::atomic<int> currentMonth_{1};  // 1-12
    DateTime runStart_;
};

}  // namespace ombrix
