#include <gtest/gtest.h>

#include <set>

#include "common/Language.h"

// The table names only the sources that each case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ombrix {
namespace {

struct ChoiceCase {
    const char* what;
    LanguageSources sources;
    std::set<std::string> files;  // languages with a translation file
    std::string expected;
    size_t warnings = 0;
};

TEST(LanguageTest, ChoiceFollowsFlagRegistryLocaleThenEnglish) {
    const std::set<std::string> en{"en"};
    const std::set<std::string> enDe{"en", "de", "pt_BR"};
    const ChoiceCase cases[] = {
        {"nothing set: the C locale matches no file", {}, en, "en"},
        {"Korean locale", {.lang = "ko_KR.UTF-8"}, en, "ko"},
        {"Korean locale, another region", {.lang = "ko_KP"}, en, "ko"},
        {"English locale", {.lang = "en_US.UTF-8"}, en, "en"},
        {"English locale of another region", {.lang = "en_GB.UTF-8@euro"}, en, "en"},
        {"a locale without a file falls back to English", {.lang = "fr_FR.UTF-8"}, en, "en"},
        {"a locale with a file", {.lang = "de_AT.UTF-8"}, enDe, "de"},
        {"a region's own file first", {.lang = "pt_BR.UTF-8"}, enDe, "pt_BR"},
        {"C locale", {.lang = "C.UTF-8"}, en, "en"},
        {"POSIX locale", {.lcAll = "POSIX", .lang = "ko_KR.UTF-8"}, en, "en"},
        {"LC_ALL before LC_MESSAGES and LANG", {.lcAll = "ko_KR.UTF-8", .lcMessages = "en_US", .lang = "en_US"}, en, "ko"},
        {"LC_MESSAGES before LANG", {.lcMessages = "ko_KR.UTF-8", .lang = "en_US.UTF-8"}, en, "ko"},
        {"an empty variable counts as unset", {.lcAll = "", .lcMessages = "", .lang = "ko_KR"}, en, "ko"},
        {"LANGUAGE before the locale", {.language = "en", .lang = "ko_KR.UTF-8"}, en, "en"},
        {"LANGUAGE list: first entry with a file", {.language = "fr:ko:en", .lang = "en_US.UTF-8"}, en, "ko"},
        {"LANGUAGE without a match: the locale", {.language = "fr:it", .lang = "ko_KR.UTF-8"}, en, "ko"},
        {"LANGUAGE is ignored in the C locale", {.language = "ko", .lang = "C"}, en, "en"},
        {"LANGUAGE is ignored with no locale", {.language = "ko"}, en, "en"},
        {"the flag before everything", {.flag = "en", .registry = "ko", .lang = "ko_KR.UTF-8"}, en, "en"},
        {"the flag chooses Korean", {.flag = "ko", .registry = "en", .lang = "en_US.UTF-8"}, en, "ko"},
        {"the registry before the locale", {.registry = "en", .language = "ko", .lang = "ko_KR.UTF-8"}, en, "en"},
        {"the registry chooses Korean", {.registry = "ko", .lang = "en_US.UTF-8"}, en, "ko"},
        {"the flag names a region", {.flag = "en_US", .lang = "ko_KR.UTF-8"}, en, "en"},
        {"the flag with a dash and capitals", {.flag = "PT-br"}, enDe, "pt_BR"},
        {"a flag without a file: passed over, warned", {.flag = "fr", .lang = "ko_KR.UTF-8"}, en, "ko", 1},
        {"a registry value without a file: passed over", {.registry = "fr", .lang = "en_US"}, en, "en", 1},
        {"a malformed registry value: passed over", {.registry = "../../etc/x", .lang = "ko_KR"}, en, "ko", 1},
        {"both passed over", {.flag = "fr", .registry = "it", .lang = "C"}, en, "en", 2},
        {"no English file: Korean", {.lang = "en_US.UTF-8"}, {}, "ko"},
        {"no English file and a flag for it: Korean", {.flag = "en", .lang = "en_US.UTF-8"}, {}, "ko", 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        int askedForKorean = 0;
        const LanguageChoice choice = ChooseLanguage(c.sources, [&](const std::string& code) {
            if (code.rfind("ko", 0) == 0) ++askedForKorean;
            return c.files.count(code) > 0;
        });
        EXPECT_EQ(choice.code, c.expected);
        EXPECT_EQ(choice.warnings.size(), c.warnings);
        EXPECT_EQ(askedForKorean, 0) << "Korean needs no file";
    }
}

TEST(LanguageTest, LocaleTextsAndCodes) {
    EXPECT_EQ(LocaleLanguages("en_US.UTF-8@euro"), (std::vector<std::string>{"en_US", "en"}));
    EXPECT_EQ(LocaleLanguages("ko"), (std::vector<std::string>{"ko"}));
    EXPECT_EQ(LocaleLanguages("es_419.UTF-8"), (std::vector<std::string>{"es_419", "es"}));
    for (const char* none : {"", "C", "POSIX", "C.UTF-8", "C@x", "e", "english_US", "en_USA", "../en", "en/x"}) {
        EXPECT_TRUE(LocaleLanguages(none).empty()) << none;
    }
    for (const char* good : {"ko", "en", "fil", "pt_BR", "pt-BR", "es_419"}) EXPECT_TRUE(IsLanguageCode(good)) << good;
    for (const char* bad : {"", "k", "kore", "en_", "en_U", "en_1", "en.UTF-8", "en/..", "../en", "e n"}) {
        EXPECT_FALSE(IsLanguageCode(bad)) << bad;
    }
}

}  // namespace
}  // namespace ombrix
