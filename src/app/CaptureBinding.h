#pragma once
// The capture binding of the real capture library: live interfaces of this machine, or a
// pcap file replayed as fast as the capture thread reads it.

#include <memory>

#include "app/Headless.h"

namespace ombrix {

std::unique_ptr<CaptureBinding> MakeSystemCaptureBinding();

}  // namespace ombrix
