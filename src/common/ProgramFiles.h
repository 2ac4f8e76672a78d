#pragma once
// Where the program finds its own run-time files and where a user's data goes.
//
// Run-time files (the help document, the whois server list, language files) lie beside the
// program in its build folder, and in <prefix>/share/ombrixview once installed: the
// program /usr/bin/ombrixview reads /usr/share/ombrixview. Nothing here is cached; every
// call looks again.
//
// Thread: any; EnterUserDataFolderIfAsked changes the process's working folder and is
// called once at start, before any other thread exists.

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The folder of the running program (from /proc/self/exe); empty when unknown.
std::string ProgramDirectory();

// True for a folder that belongs to the system's package manager (/usr and below, /bin,
// /sbin): a program installed there must not write beside itself, even as root.
bool IsSystemProgramDirectory(const std::string& dir);

// The program's run-time file `name`: beside the program when it is there, otherwise in
// ../share/ombrixview from the program's folder when it is there. When neither exists,
// the path beside the program, so that a message can name the missing file.
std::string ProgramFilePath(std::string_view name);

// A file that the user may keep in the working folder: `name` itself when it is absolute
// or exists, otherwise the program's own copy (ProgramFilePath) when that exists,
// otherwise `name`.
std::string WorkingOrProgramFile(std::string_view name);

// $XDG_DATA_HOME/ombrixview (XDG_DATA_HOME must be absolute), or
// $HOME/.local/share/ombrixview; empty when neither variable is usable.
std::string UserDataDirectory();

// The flag with which the desktop entry starts the program.
inline constexpr std::string_view kUserDataFlag = "--user-data";

// When `args` hold kUserDataFlag: removes it, creates UserDataDirectory() when missing and
// makes it the working folder, so that the database, the request log and the snapshot go
// there rather than wherever the launcher started. Returns false with the reason in
// `error` when that cannot be done. Without the flag it changes nothing and returns true.
bool EnterUserDataFolderIfAsked(std::vector<std::string>& args, std::string& error);

}  // namespace ombrix
