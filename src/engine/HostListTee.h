#pragma once
// Hands every host list call to the window and, once one is set, to a second listener: the
// desktop's web server hears of each step this way, through the same calls the window gets.

#include "engine/Sinks.h"

namespace ombrix {

class HostListTee final : public HostListSink {
public:
    explicit HostListTee(HostListSink& first) : first_(first) {}
    // Null stops the forwarding; the listener must outlive the engine or be unset first.
    void SetSecond(HostListSink* second) { second_ = second; }

    void ColumnsRebuilt(const std::vector<HostListColumn>& columns) override {
        Both(&HostListSink::ColumnsRebuilt, columns);
    }
    void RowAppended(int row, const std::vector<std::string>& cells) override {
        Both(&HostListSink::RowAppended, row, cells);
    }
    void RowChanged(int row, const std::vector<std::string>& cells) override {
        Both(&HostListSink::RowChanged, row, cells);
    }
    void ExtendedStyleSet() override { Both(&HostListSink::ExtendedStyleSet); }
    void UsageChanged(int percent, const std::string& text) override {
        Both(&HostListSink::UsageChanged, percent, text);
    }
    void StartTimeChanged(const std::string& text) override {
        Both(&HostListSink::StartTimeChanged, text);
    }
    void ClockChanged(const std::string& text) override { Both(&HostListSink::ClockChanged, text); }
    void PathsLeftOut(std::size_t leftOut, std::size_t kept) override {
        Both(&HostListSink::PathsLeftOut, leftOut, kept);
    }
    void VisitsLeftOut(std::size_t leftOut, std::size_t perHost) override {
        Both(&HostListSink::VisitsLeftOut, leftOut, perHost);
    }
    void StepTimed(double seconds) override { Both(&HostListSink::StepTimed, seconds); }
    void StepFinished() override { Both(&HostListSink::StepFinished); }
    void StoreStateChanged(const StoreState& state) override {
        Both(&HostListSink::StoreStateChanged, state);
    }

private:
    template <class... Params, class... Args>
    void Both(void (HostListSink::*call)(Params...), const Args&... args) {
        (first_.*call)(args...);
        if (second_) (second_->*call)(args...);
    }

    HostListSink& first_;
    HostListSink* second_ = nullptr;
};

}  // namespace ombrix
