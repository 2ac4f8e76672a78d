#pragma once
// A small file-backed stand-in for the registry: two roots (machine and user), keys named
// by backslash paths ("SOFTWARE\\Velmora Network Traffic Viewer"), values of three types.
//
// Storage: one file per root in the registry folder, in the text format of .reg exports:
//   [SOFTWARE\Velmora Network Traffic Viewer]
//   "bits"=dword:00000001
//   "Path"="/opt/ombrixview"
//   "viewpos"=hex:2c,00,00,00
// Key paths compare case-insensitively, as registry keys do; value names likewise.
//
// Folder: $OMBRIX_REGISTRY_DIR when set (tests), otherwise $XDG_CONFIG_HOME/ombrixview
// (or ~/.config/ombrixview) for the user root and /etc/ombrixview for the machine root.
// Writes replace the file atomically (write a temporary file, then rename).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

enum class RegistryRoot { LocalMachine, CurrentUser };

class Registry {
public:
    static std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                                 const std::string& name);
    static std::optional<uint32_t> ReadDword(RegistryRoot root, const std::string& key,
                                             const std::string& name);
    static std::optional<std::vector<uint8_t>> ReadBinary(RegistryRoot root,
                                                          const std::string& key,
                                                          const std::string& name);

    // Each creates the key when missing. Returns false when the file cannot be written.
    static bool WriteString(RegistryRoot root, const std::string& key, const std::string& name,
                            const std::string& value);
    static bool WriteDword(RegistryRoot root, const std::string& key, const std::string& name,
                           uint32_t value);
    static bool WriteBinary(RegistryRoot root, const std::string& key, const std::string& name,
                            const std::vector<uint8_t>& value);

    // The file that holds a root (for messages and tests).
    static std::string FilePath(RegistryRoot root);
};

}  // namespace ombrix
