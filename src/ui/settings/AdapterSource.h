#pragma once
// Where COperationInfoDlg gets its adapter list: the capture library's adapters in the
// library's order (the position is AdapterIdx). Tests give a fixed list.
//
// Thread: UI thread.

#include <string>
#include <vector>

namespace ombrix {

class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    // Appends one text per adapter to `out`, in the capture library's order. False when
    // the list cannot be read; `out` keeps what was read.
    virtual bool List(std::vector<std::string>& out) = 0;
};

// The capture library's adapters, each shown as "eth0 (192.168.0.10)": the adapter name
// with its IPv4 address, or the library's description when the adapter has no address.
class CaptureLibraryAdapters final : public AdapterSource {
public:
    bool List(std::vector<std::string>& out) override;
};

// A fixed list (tests, pictures).
class FixedAdapters final : public AdapterSource {
public:
    explicit FixedAdapters(std::vector<std::string> texts, bool ok = true)
        : texts_(std::move(texts)), ok_(ok) {}
    bool List(std::vector<std::string>& out) override {
        out.insert(out.end(), texts_.begin(), texts_.end());
        return ok_;
    }

private:
    std::vector<std::string> texts_;
    bool ok_;
};

}  // namespace ombrix
