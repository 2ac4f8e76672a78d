// Kept apart from the window: it reads the capture's adapter table, so only programs that
// link the capture library pull it in.
#include "capture/PacketCapture.h"
#include "store/Options.h"
#include "ui/live/CNetworkInfoDlg.h"

namespace ombrix {

AdapterTexts MonitoredAdapterTexts(const CPacketCapture* capture) {
    if (capture != nullptr) {
        if (!capture->AdapterDescription().empty() || !capture->AdapterAddressText().empty()) {
            return {capture->AdapterDescription(), capture->AdapterAddressText(),
                    capture->AdapterNetmaskText(), capture->AdapterGatewayText()};
        }
        const AdapterTable& table = capture->Adapters();
        const int configured = OperationOptions.AdapterIdx;
        if (configured >= 0 && configured < table.count)
            return ReadAdapterTexts(table.entries[configured].name);
    }
    return ReadAdapterTexts(DefaultRouteInterface());
}

}  // namespace ombrix
