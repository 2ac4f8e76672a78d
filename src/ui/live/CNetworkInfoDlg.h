#pragma once
// CNetworkInfoDlg: the network information window ("네트워크 정보"), modal. Shows the
// monitored adapter's description, address, mask and gateway, and the number of
// established TCP connections of the whole machine, read about 10 ms after opening and
// then every second. A failed read keeps the previous count.
//
// Thread: UI thread.

#include <QDialog>

#include <cstdint>
#include <string>

#include "tools/NetworkInfo.h"

class QLabel;
class QTimer;

namespace ombrix {

class CNetworkInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFirstTickMs = 10;
    static constexpr int kTimerMs = 1000;

    // `snmpPath` is where the TCP statistics are read (CurrEstab).
    explicit CNetworkInfoDlg(const AdapterTexts& adapter,
                             std::string snmpPath = "/proc/net/snmp", QWidget* parent = nullptr);

    // One tick of timer 1 (the timer calls it).
    void OnTimer();

private:
    void BuildControls();

    std::string snmpPath_;
    uint32_t established_ = 0;
    QLabel* description_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* mask_ = nullptr;
    QLabel* gateway_ = nullptr;
    QLabel* connections_ = nullptr;
    QTimer* timer_ = nullptr;
};

// The texts of the adapter that the capture uses; from the interface of the default route
// when no run has opened one yet.
class CPacketCapture;
AdapterTexts MonitoredAdapterTexts(const CPacketCapture* capture);

}  // namespace ombrix
