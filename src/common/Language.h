#pragma once
// The language of the desktop program's texts.
//
// Korean is the program's own language: its texts are built in (the string table and the
// Korean sources of tr()). Every other language is a translation file
// ombrixview_<code>.qm (code "en", "de", "pt_BR", ...) in the program's translations
// folder. The choice, first match wins:
//   1. the --language flag;
//   2. the user's registry value "language" (a string beside "tls");
//   3. the locale, as gettext reads it: LANGUAGE (a colon-separated list of preferences),
//      then the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty. LANGUAGE
//      counts only while that locale is not "C"/"POSIX". "ko_KR.UTF-8" offers "ko_KR",
//      then "ko";
//   4. English, when none of these names an available language;
//   5. Korean, when not even the English file is there.
// A flag or registry value that names no available language is passed over with a warning.
//
// Plain C++: the headless program shares the option parsing and shows no translated text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The program's own language: always available, needs no file.
inline constexpr std::string_view kProgramLanguage = "ko";
inline constexpr std::string_view kFallbackLanguage = "en";

// Everything the choice reads, gathered once at start (tests fill it by hand).
struct LanguageSources {
    std::string flag;      // --language; empty when not given
    std::string registry;  // the user's registry value "language"; empty when missing
    std::string language;  // $LANGUAGE
    std::string lcAll;     // $LC_ALL
    std::string lcMessages;  // $LC_MESSAGES
    std::string lang;      // $LANG
};

// The process's locale variables; `flag` and `registry` left empty.
LanguageSources LocaleFromEnvironment();

// True for a text that can name a language: 2 or 3 lower-case letters, optionally "_" or
// "-" and a 2-letter or 3-digit region ("ko", "en", "pt_BR", "es-419"). Refuses anything
// that could reach outside the translations folder as part of a file name.
bool IsLanguageCode(std::string_view code);

// The language codes that a locale text offers, most specific first: "en_US.UTF-8@euro"
// gives {"en_US", "en"}; "C", "POSIX", "C.UTF-8" and malformed texts give none.
std::vector<std::string> LocaleLanguages(std::string_view locale);

struct LanguageChoice {
    std::string code;                   // "ko" or a code for which `available` said yes
    std::vector<std::string> warnings;  // a flag or registry value passed over, in English
};

// The choice above. `available(code)` says whether ombrixview_<code>.qm exists; it is not
// asked about kProgramLanguage.
LanguageChoice ChooseLanguage(const LanguageSources& sources,
                              const std::function<bool(const std::string&)>& available);

}  // namespace ombrix
