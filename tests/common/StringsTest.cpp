/*
 * Tests the process-wide string table that LoadString reads from: a built-in table, a language
 * file that replaces it wholesale, a translation built from the built-in texts, and a language
 * named through the machine registry. Because the table is shared state, each test that changes it
 * switches back with UseBuiltInStrings, and its later assertions depend on that order. A language
 * file holds one "id<TAB>text" pair per line; the test file also has a '#' line, backslash escapes
 * and a bad line, and still loads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "TempDir.h"
#include "common/Registry.h"
#include "common/Strings.h"

namespace ombrix {
namespace {

TEST(StringsTest, BuiltInTableHoldsTheKoreanTexts) {
    UseBuiltInStrings();
    EXPECT_EQ(LoadString(18), "유효한 네트워크 어뎁터를 찾을 수 없습니다.");
    EXPECT_EQ(LoadString(32), "질문");
    EXPECT_EQ(LoadString(1), "[ 현재 모니터링된 트래픽(Traffic)이 아무것도 없습니다. ]");
    // An id not in the table gives the empty string rather than an error.
    EXPECT_EQ(LoadString(9999), "");
}

TEST(StringsTest, LanguageFileReplacesTheTable) {
    testing::TempDir dir;
    const std::string path = dir.File("en.txt");
    // The doubled backslashes put the two-character escapes \t and \n into the file, which load as
    // a real tab and newline.
    std::ofstream(path) << "# English\n32\tQuestion\n33\tStop\\tmonitoring\\n\nbad line\n";
    ASSERT_TRUE(LoadLanguageFile(path));
    EXPECT_EQ(LoadString(32), "Question");
    EXPECT_EQ(LoadString(33), "Stop\tmonitoring\n");
    // A file that cannot be opened returns false and leaves the current table as it was.
    EXPECT_FALSE(LoadLanguageFile(dir.File("missing.txt")));
    EXPECT_EQ(LoadString(32), "Question");
    UseBuiltInStrings();
    EXPECT_EQ(LoadString(32), "질문");
}

TEST(StringsTest, TranslationStartsFromTheBuiltInTableAndKeepsWhatItLacks) {
    // The loaded table holds only id 32 as "Question", yet the translator is handed the built-in
    // text for 32, so translation starts from the built-in table, not from the current one.
    ASSERT_TRUE(ParseStringTable("32\tQuestion\n"));  // a partial file in use before
    TranslateBuiltInStrings([](int id, const std::string& text) -> std::string {
        if (id == 26) return "Error";
        // An empty result keeps the built-in text, as id 22 shows below.
        return text == "질문" ? "Question?" : "";
    });
    EXPECT_EQ(LoadString(26), "Error");
    EXPECT_EQ(LoadString(32), "Question?");
    EXPECT_EQ(LoadString(22), "실패");  // no translation: the built-in text
    // BuiltInStrings gives (id, text) pairs in ascending order, starting at id 1.
    const auto all = BuiltInStrings();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (std::pair<int, std::string>{1, "[ 현재 모니터링된 트래픽(Traffic)이 아무것도 없습니다. ]"}));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    UseBuiltInStrings();
    EXPECT_EQ(LoadString(26), "오류");
}

TEST(StringsTest, InstalledLanguageIsNamedByTheMachineRegistry) {
    testing::TempDir dir;
    setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
    const std::string key = "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer";
    // LoadInstalledLanguage reads the Path and Language values under the machine key and loads the
    // file Language names inside Path; with neither value set it returns false.
    EXPECT_FALSE(LoadInstalledLanguage());  // nothing installed
    std::ofstream(dir.File("en.txt")) << "32\tQuestion\n";
    Registry::WriteString(RegistryRoot::LocalMachine, key, "Path", dir.path().string());
    Registry::WriteString(RegistryRoot::LocalMachine, key, "Language", "en.txt");
    EXPECT_TRUE(LoadInstalledLanguage());
    EXPECT_EQ(LoadString(32), "Question");
    UseBuiltInStrings();
    unsetenv("OMBRIX_REGISTRY_DIR");
}

}  // namespace
}  // namespace ombrix
