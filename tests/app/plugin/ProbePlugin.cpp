// A Qt generic plugin that only says that it was loaded, and with which capabilities: the
// code a caller could try to slip into the privileged programs through QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS. It does nothing else.

#include <QGenericPlugin>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs when the file is loaded, before Qt asks the plugin for anything.
struct Announce {
    Announce() {
        std::string effective = "unknown";
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("CapEff:", 0) == 0) effective = line.substr(7);
        }
        std::fprintf(stderr, "PROBE PLUGIN LOADED, CapEff%s\n", effective.c_str());
    }
} announce;

}  // namespace

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "ProbePlugin.moc"
