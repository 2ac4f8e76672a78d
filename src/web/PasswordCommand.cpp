/*
 * Runs the web-password command. It checks the login name, reads the new password as one line,
 * asks for it again only when it was typed at a terminal, and hands it to UpdatePasswordFile; an
 * empty password means removal. Exit code 2 covers bad names, missing input and passwords that
 * differ, and 1 covers a failed file update.
 */
#include "web/PasswordCommand.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include "web/WebLogins.h"

namespace ombrix {

namespace {

// One line of `in`; on a terminal the typed characters are not shown.
std::optional<std::string> ReadSecretLine(std::istream& in, std::ostream& out, const char* prompt) {
    // Echo is turned off only for the real standard input on a terminal. Piped input and other
    // streams are read as they are, without a prompt.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        out << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed before the change.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(in, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line is ended here.
        out << "\n";
    }
    if (!read) return std::nullopt;
    // A line ending in CR LF loses the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int RunWebPasswordCommand(const std::string& user, const std::string& file, std::istream& in, std::ostream& out,
                          std::ostream& err) {
    if (!IsLoginName(user)) {
        err << "A web login name is 1 to 64 of the letters A-Z and a-z, digits, '.', '_' and '-'.\n";
        return 2;
    }
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    const auto password = ReadSecretLine(in, out, "New password (empty: remove the login): ");
    if (!password) {
        err << "No password was given.\n";
        return 2;
    }
    // An empty password skips the second question, and piped input is read only once.
    if (terminal && !password->empty()) {
        const auto again = ReadSecretLine(in, out, "The same again: ");
        if (!again || *again != *password) {
            err << "The passwords differ; nothing was changed.\n";
            return 2;
        }
    }
    std::string error;
    if (!UpdatePasswordFile(file, user, *password, error)) {
        err << error << "\n";
        return 1;
    }
    out << (password->empty() ? "Removed the web login " : "Set the web login ") << user << " in " << file << ".\n";
    return 0;
}

}  // namespace ombrix
