#pragma once
// `ombrixview --web-password USER [--web-users FILE]`: sets, changes or removes a web
// login. The password is read from the terminal without echo (asked twice), or as one
// line of standard input when that is no terminal; never from an argument. An empty
// password removes the user.
//
// Thread: the main thread, before anything else runs.

#include <iosfwd>
#include <string>

namespace ombrix {

inline constexpr const char* kDefaultWebUsersFile = "/etc/ombrixview/web-users";

// The program's exit code: 0 done, 1 the file could not be written, 2 a bad user name or
// passwords that differ.
int RunWebPasswordCommand(const std::string& user, const std::string& file, std::istream& in, std::ostream& out,
                          std::ostream& err);

}  // namespace ombrix
