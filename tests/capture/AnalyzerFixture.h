/*
 * Base fixture for analyzer tests. Settings() points every file the analyzer writes into the
 * temporary folder. Analyzer() builds one CTrafficAnalyzer on first use, with the fixture's fake
 * clock and scripted message box, and each Feed call hands it frames as one receive buffer. Host
 * lookups copy the whole host table and search that copy.
 */
#pragma once
// An analyzer over the monitored range 192.168.0.1-192.168.0.254 with its files in a
// temporary folder, a fake clock and a scripted message box.

#include <gtest/gtest.h>

#include <memory>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "capture/TrafficAnalyzer.h"

namespace ombrix::testing {

class AnalyzerTest : public ::testing::Test {
protected:
    // Resets the fake capture library so that no state from a previous test carries over.
    AnalyzerTest() { FakeCaptureLibrary::Get().Reset(); }

    AnalyzerSettings Settings() const {
        AnalyzerSettings s;
        s.rangeBegin = "192.168.0.1";
        s.rangeEnd = "192.168.0.254";
        s.programDirectory = dir.path().string();
        s.dataDirectory = (dir.path() / "data").string();
        s.requestLogPath = dir.File("httpreq.log");
        s.databaseFile = dir.File("Ombrix_DB.mdb");  // the snapshot goes beside it
        return s;
    }
    CTrafficAnalyzer& Analyzer() {
        // Created on first call only. A test that needs a second analyzer builds it from
        // Settings() with the same clock and message box.
        if (!analyzer) analyzer = std::make_unique<CTrafficAnalyzer>(Settings(), clock, messages);
        return *analyzer;
    }
    void Feed(const ReceiveBuffer& buffer) {
        Analyzer().ProcessBuffer(buffer.data(), buffer.size());
    }
    void Feed(const Bytes& frame) { Feed(ReceiveBuffer().Add(frame)); }

    HostTraffic Host(const char* dotted) {
        HostTable copy;
        Analyzer().CopyHostTable(copy);
        const HostTraffic* h = copy.Find(frames::Addr(dotted));
        // An unknown address returns a zeroed HostTraffic, so HasHost is what tells an absent host
        // from one with no traffic.
        return h ? *h : HostTraffic{};
    }
    bool HasHost(const char* dotted) {
        HostTable copy;
        Analyzer().CopyHostTable(copy);
        return copy.Find(frames::Addr(dotted)) != nullptr;
    }

    TempDir dir;
    FakeClock clock;
    ScriptedMessageBox messages;
    std::unique_ptr<CTrafficAnalyzer> analyzer;
};

}  // namespace ombrix::testing
