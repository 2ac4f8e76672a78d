#pragma once
// The capture driver's request protocol: device identity, control messages, request codes,
// reply values and the records that callers and the driver exchange.

#include <cstddef>
#include <cstdint>

namespace ombrix::driver {

using Status = uint32_t;

// Reply and NDIS status values.
constexpr Status kSuccess = 0x00000000;
constexpr Status kPending = 0x00000103;
constexpr Status kNotAccepted = 0x00010003;
constexpr Status kFailure = 0xC0000001;
constexpr Status kResources = 0xC000009A;
// The reply of a request that completes later through its overlapped record.
constexpr Status kCompletesLater = 0xFFFFFFFF;

// Control procedure messages.
constexpr uint32_t kSysDynamicDeviceInit = 0x1B;
constexpr uint32_t kW32DeviceIoControl = 0x23;

// Request codes.
constexpr uint32_t CTL_OPEN_HANDLE = 0x00000000;
constexpr uint32_t CTL_CLOSE_HANDLE = 0xFFFFFFFF;
constexpr uint32_t CTL_LIST_ADAPTERS = 0x80000018;
constexpr uint32_t CTL_OPEN_ADAPTER = 0x8000001C;
constexpr uint32_t CTL_SET_OID = 0x80000000;
constexpr uint32_t CTL_QUERY_OID = 0x80000004;
constexpr uint32_t CTL_GENERIC_OID = 0x80000008;
constexpr uint32_t CTL_RESET = 0x8000000C;
constexpr uint32_t CTL_READ = 0x80000010;
constexpr uint32_t CTL_WRITE = 0x80000014;
constexpr uint32_t CTL_SET_MODE = 0x00001CF4;
constexpr uint32_t CTL_SET_AUX = 0x00001CF5;
constexpr uint32_t CTL_NOP = 0x00001CF6;
constexpr uint32_t CTL_SET_EVENT = 0x00001CF7;
constexpr uint32_t CTL_SET_READ_TIMEOUT = 0x00001CF8;
constexpr uint32_t CTL_SHIFT_TIME = 0x00001D2F;
constexpr uint32_t CTL_SET_FILTER = 0x00002346;
constexpr uint32_t CTL_GET_STATS = 0x00002347;
constexpr uint32_t CTL_SET_BUFFER = 0x00002578;

constexpr int32_t kModeCapture = 0;
constexpr int32_t kModeStatistics = 1;

// Time base: ticks of the real-time count per second.
constexpr uint64_t kTicksPerSecond = 1193046;

// Size of the statistics record a statistics-mode read returns.
constexpr uint32_t kStatisticsRecordSize = 34;

// The device descriptor block the driver exports.
struct DeviceDescriptor {
    char name[8];
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint8_t systemMajor;
    uint8_t systemMinor;
    uint32_t deviceId;
    uint32_t initOrder;
};
inline constexpr DeviceDescriptor kDeviceDescriptor = {
    {'V', 'M', 'P', 'F', 'E', 'N', 'G', ' '}, 3, 10, 4, 0, 0, 0x54006000};

// The caller's overlapped record (20 bytes). The driver writes the byte count of a request
// that completes later into `bytes` and hands `key` to the platform's completion service.
struct Overlapped {
    uint32_t key = 0;
    uint32_t bytes = 0;
    uint32_t offset = 0;
    uint32_t offsetHigh = 0;
    uint32_t event = 0;
};
static_assert(sizeof(Overlapped) == 20);

// One device I/O control request as the system hands it to the driver. Every pointer may
// be null; lengths say how many bytes the caller owns behind `input` and `output`. For a
// request that replies kCompletesLater the caller keeps `output` (or `input` for OID
// requests and writes), `count` and `overlapped` alive until the completion arrives.
struct IoctlRequest {
    uint32_t code = 0;
    uint32_t deviceHandle = 0;
    uint32_t processTag = 0;
    void* input = nullptr;
    uint32_t inputLength = 0;
    void* output = nullptr;
    uint32_t outputLength = 0;
    uint32_t* count = nullptr;
    Overlapped* overlapped = nullptr;
};

// The OID record of CTL_SET_OID / CTL_QUERY_OID / CTL_GENERIC_OID:
//   0 uint32 Oid, 4 uint32 Length (status after a failure), 8 Length bytes of Data.
constexpr uint32_t kOidRecordHeader = 8;

// NDIS request types used by the OID requests.
constexpr uint32_t kNdisQueryInformation = 0;
constexpr uint32_t kNdisSetInformation = 1;
constexpr uint32_t kNdisGeneric = 8;

// The medium list offered when opening an adapter: 802.3, WAN, FDDI, ARCNET 878.2, 802.5.
inline constexpr uint32_t kMediumList[5] = {0, 3, 2, 7, 1};

}  // namespace ombrix::driver
