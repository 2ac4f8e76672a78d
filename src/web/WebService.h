#pragma once
// The web server as a program runs it: started from the --web options, fed a snapshot by
// the UI thread after every statistics step, stopped when destroyed.
//
// Thread: the UI thread.

#include <cstddef>
#include <memory>
#include <string>

#include "web/SnapshotBuilder.h"

namespace ombrix {

class CMonitorEngine;
class SnapshotBoard;
class WebServer;

struct WebServiceSettings {
    std::string address;   // --web ADDR:PORT
    std::string users;     // --web-users FILE
    std::string cert;      // --web-cert FILE
    std::string key;       // --web-key FILE
    std::string language;  // the program's language: the page's when the browser names none
    std::size_t metricsHosts = 0;  // --web-metrics-hosts; 0: the server's default
};

class WebService {
public:
    // Listening, or null with `error` (a usage error: the address, the files).
    static std::unique_ptr<WebService> Start(const WebServiceSettings& settings, std::string& error);
    ~WebService();

    // The step that just finished, as the page and the metrics show it.
    void Publish(CMonitorEngine& engine, const StepExtras& extras);
    // Where it listens, e.g. "https://127.0.0.1:8080/".
    std::string Url() const;
    // The address to serve on: --web's when given, else the user registry's string "web"
    // (empty: no server).
    static std::string ConfiguredAddress(const std::string& flag);

private:
    WebService() = default;
    std::unique_ptr<SnapshotBoard> board_;
    std::unique_ptr<WebServer> server_;
    SnapshotBuilder builder_;
    std::string url_;
};

}  // namespace ombrix
