/*
 * Starts the web server from the --web settings and republishes each finished step to it. Start
 * parses the address, then creates the SnapshotBoard before the server, because the server is
 * handed a reference to the board. Publish turns the engine's state into a snapshot on the
 * caller's thread and puts it on the board, which the server threads only read. ConfiguredAddress
 * chooses the flag's address over the registry's.
 */
#include "web/WebService.h"

#include <ctime>

#include "common/Registry.h"
#include "store/Options.h"
#include "web/SnapshotBoard.h"
#include "web/WebServer.h"

namespace ombrix {

std::unique_ptr<WebService> WebService::Start(const WebServiceSettings& settings, std::string& error) {
    const auto endpoint = ParseWebAddress(settings.address, error);
    if (!endpoint) {
        // The parser's own message is kept, prefixed with the flag and the text it was given.
        error = "--web " + settings.address + ": " + error;
        return nullptr;
    }
    WebServerOptions options;
    options.endpoint = *endpoint;
    options.files = {settings.users, settings.cert, settings.key};
    // Any language other than "ko", including an empty one, becomes "en".
    options.defaultLanguage = settings.language == "ko" ? "ko" : "en";
    // Zero keeps the server's default host count.
    if (settings.metricsHosts) options.metricsHosts = settings.metricsHosts;
    std::unique_ptr<WebService> service(new WebService);
    service->board_ = std::make_unique<SnapshotBoard>();
    service->server_ = WebServer::Start(options, *service->board_, error);
    if (!service->server_) return nullptr;
    // A host that contains ':' is an IPv6 literal, which a URL needs in brackets, e.g.
    // "[::1]:8080".
    const std::string host = endpoint->host.find(':') != std::string::npos ? "[" + endpoint->host + "]" : endpoint->host;
    service->url_ = std::string(service->server_->Tls() ? "https" : "http") + "://" + host + ":" +
                    std::to_string(service->server_->Port()) + "/";
    return service;
}

WebService::~WebService() {
    server_.reset();  // stops its threads before the board goes
}

void WebService::Publish(CMonitorEngine& engine, const StepExtras& extras) {
    // The step is stamped with the wall clock in whole Unix seconds at the moment of publishing.
    board_->Publish(builder_.Build(engine, extras, static_cast<int64_t>(std::time(nullptr))));
}

std::string WebService::Url() const { return url_; }

std::string WebService::ConfiguredAddress(const std::string& flag) {
    if (!flag.empty()) return flag;
    // No registry value gives an empty string, which means no server.
    return Registry::ReadString(RegistryRoot::CurrentUser, settings::kUserKey, "web").value_or("");
}

}  // namespace ombrix
