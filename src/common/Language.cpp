#include "common/Language.h"

#include <cctype>
#include <cstdlib>

namespace ombrix {
namespace {

bool AllOf(std::string_view text, int (*test)(int)) {
    for (const char c : text) {
        if (!test(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "pt-br" -> "pt_BR", "EN" -> "en". REQUIRES: IsLanguageCode(code).
std::string Normalized(std::string_view code) {
    std::string out(code);
    const size_t sep = out.find_first_of("_-");
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (i == sep) out[i] = '_';
        else out[i] = static_cast<char>(sep == std::string::npos || i < sep ? std::tolower(c) : std::toupper(c));
    }
    return out;
}

std::string_view BaseLanguage(std::string_view code) { return code.substr(0, code.find('_')); }

bool IsCLocale(std::string_view locale) {
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX";
}

}  // namespace

LanguageSources LocaleFromEnvironment() {
    LanguageSources s;
    s.language = Env("LANGUAGE");
    s.lcAll = Env("LC_ALL");
    s.lcMessages = Env("LC_MESSAGES");
    s.lang = Env("LANG");
    return s;
}

bool IsLanguageCode(std::string_view code) {
    const size_t sep = code.find_first_of("_-");
    const std::string_view language = code.substr(0, sep);
    if (language.size() < 2 || language.size() > 3 || !AllOf(language, std::isalpha)) return false;
    if (sep == std::string_view::npos) return true;
    const std::string_view region = code.substr(sep + 1);
    return (region.size() == 2 && AllOf(region, std::isalpha)) ||
           (region.size() == 3 && AllOf(region, std::isdigit));
}

std::vector<std::string> LocaleLanguages(std::string_view locale) {
    if (locale.empty() || IsCLocale(locale)) return {};
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    if (!IsLanguageCode(name)) return {};
    std::vector<std::string> out{Normalized(name)};
    if (const std::string_view base = BaseLanguage(out.front()); base != out.front()) {
        out.emplace_back(base);
    }
    return out;
}

LanguageChoice ChooseLanguage(const LanguageSources& sources,
                              const std::function<bool(const std::string&)>& available) {
    LanguageChoice choice;
    // Korean in any region is the built-in language.
    auto usable = [&](const std::string& code) {
        return BaseLanguage(code) == kProgramLanguage || available(code);
    };
    auto settle = [&](const std::string& code) {
        choice.code = BaseLanguage(code) == kProgramLanguage ? std::string(kProgramLanguage) : code;
        return choice;
    };
    auto explicitChoice = [&](const std::string& value, const char* where) -> bool {
        if (value.empty()) return false;
        for (const std::string& code : LocaleLanguages(value)) {
            if (usable(code)) {
                settle(code);
                return true;
            }
        }
        choice.warnings.push_back(std::string("No translation for the language \"") + value + "\" (" + where +
                                  "); choosing by the locale.");
        return false;
    };
    if (explicitChoice(sources.flag, "--language")) return choice;
    if (explicitChoice(sources.registry, "registry value \"language\"")) return choice;

    std::string locale;
    for (const std::string* v : {&sources.lcAll, &sources.lcMessages, &sources.lang}) {
        if (!v->empty()) {
            locale = *v;
            break;
        }
    }
    if (!locale.empty() && !IsCLocale(locale)) {
        std::string_view list = sources.language;
        while (!list.empty()) {
            const size_t colon = list.find(':');
            for (const std::string& code : LocaleLanguages(list.substr(0, colon))) {
                if (usable(code)) return settle(code);
            }
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
        for (const std::string& code : LocaleLanguages(locale)) {
            if (usable(code)) return settle(code);
        }
    }
    const std::string fallback(kFallbackLanguage);
    return settle(available(fallback) ? fallback : std::string(kProgramLanguage));
}

}  // namespace ombrix
