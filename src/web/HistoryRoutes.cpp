// /api/history/TABLE: the store's rows of an exported table (the violation log, the
// visited sites, the hourly statistics, the paths), chosen by time and host as the history
// windows and `ombrixview --export` choose them, written by the export's own CSV and JSON
// writers. Read on the server's thread through a read-only reader of the store, never on
// the step's; at most two at once, and at most kMaxAnswerBytes per answer.

#include <sstream>
#include <streambuf>

#include "export/ExportTables.h"
#include "export/TableExport.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"
#include "store/StoreReader.h"
#include "web/WebServerState.h"

namespace ombrix {

namespace {

constexpr std::size_t kMaxAnswerBytes = 32u << 20;
constexpr std::size_t kMaxReadersAtOnce = 2;

// A string buffer that refuses to grow past its limit: the export then reports a failed
// stream, and the answer asks for a narrower choice instead of growing without bound.
class BoundedBuffer final : public std::stringbuf {
public:
    explicit BoundedBuffer(std::size_t limit) : limit_(limit) {}
    bool Overflowed() const { return overflowed_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (written_ + static_cast<std::size_t>(n) > limit_) {
            overflowed_ = true;
            return 0;
        }
        written_ += static_cast<std::size_t>(n);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        if (written_ + 1 > limit_) {
            overflowed_ = true;
            return traits_type::eof();
        }
        ++written_;
        return std::stringbuf::overflow(c);
    }

private:
    std::size_t limit_;
    std::size_t written_ = 0;
    bool overflowed_ = false;
};

std::atomic<std::size_t> g_readers{0};

bool ReadChoice(const httplib::Request& req, httplib::Response& res, ExportChoice& choice) {
    for (const auto& [name, value] : req.params) {
        if (name != "from" && name != "to" && name != "host" && name != "format") {
            JsonError(res, 400, "unknown parameter \"" + name.substr(0, 64) + "\"");
            return false;
        }
        if (req.params.count(name) > 1 || value.size() > 64) {
            JsonError(res, 400, "parameter \"" + name + "\" is given twice or is too long");
            return false;
        }
    }
    const std::string format = req.has_param("format") ? req.get_param_value("format") : "json";
    if (format != "json" && format != "csv") {
        JsonError(res, 400, "\"format\" is json or csv");
        return false;
    }
    if (auto error = MakeExportChoice(req.matches[1], req.get_param_value("from"), req.get_param_value("to"),
                                      req.get_param_value("host"), format, choice)) {
        JsonError(res, 400, *error);
        return false;
    }
    return true;
}

void ServeHistory(const httplib::Request& req, httplib::Response& res) {
    ExportChoice choice;
    if (!ReadChoice(req, res, choice)) return;
    if (g_readers.fetch_add(1) >= kMaxReadersAtOnce) {
        --g_readers;
        res.set_header("Retry-After", "2");
        JsonError(res, 503, "the history is being read for other pages: try again");
        return;
    }
    BoundedBuffer buffer(kMaxAnswerBytes);
    std::ostream out(&buffer);
    try {
        const std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
        WriteExport(*reader, choice, out);
    } catch (const StoreError& e) {
        --g_readers;
        JsonError(res, 503, std::string("the store cannot be read: ") + e.what());
        return;
    }
    --g_readers;
    if (buffer.Overflowed()) {
        JsonError(res, 413, "too many rows: choose fewer days or one host");
        return;
    }
    if (choice.json) {
        res.set_content(buffer.str(), "application/json");
    } else {
        res.set_header("Content-Disposition", "attachment; filename=\"" + std::string(choice.table->name) + ".csv\"");
        res.set_content(buffer.str(), "text/csv; charset=utf-8");
    }
}

}  // namespace

void AddHistoryRoutes(WebServer::State& state) {
    state.server->Get(R"(/api/history/([a-z0-9]{1,16}))", [](const httplib::Request& req, httplib::Response& res) {
        ServeHistory(req, res);
    });
}

}  // namespace ombrix
