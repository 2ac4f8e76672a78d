// The translations: every translation source is finished and keeps what the program fills
// in or shows as a key (placeholders, tabs, mnemonics); the compiled file translates the
// whole string table; the language chosen at start follows the flag, the registry value and
// the locale, with a missing file leaving the program in Korean.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <cstdlib>
#include <sstream>

#include "TempDir.h"
#include "Hangul.h"
#include "common/Registry.h"
#include "common/Strings.h"
#include "store/Options.h"
#include "ui/core/Translation.h"
#include "ui/core/UiText.h"

using namespace ombrix;

namespace {

// The folder the build writes the compiled translation files to; the tests pass it as the only
// folder to search.
const QStringList kBuildFolder{QStringLiteral(OMBRIX_TRANSLATIONS_DIR)};

// Collects the placeholders %0 to %9, %s and %d, sorted, so a translation may reorder them: "%2 of
// %1" and "%1 von %2" both give ["%1", "%2"].
QStringList Placeholders(const QString& text) {
    QStringList out;
    static const QRegularExpression arg(QStringLiteral("%(\\d|[sd])"));
    for (auto it = arg.globalMatch(text); it.hasNext();) out << it.next().captured(0);
    out.sort();
    return out;
}

// An ampersand followed by anything but another ampersand or white space: "&Save" has a mnemonic,
// "Save && Exit" has none.
bool HasMnemonic(const QString& text) {
    static const QRegularExpression mnemonic(QStringLiteral("&[^&\\s]"));
    return text.contains(mnemonic);
}

// A Korean menu item names its access key after a tab, "모니터링 정지\t(&S)"; an English
// item underlines a letter of its words instead, "&Stop Monitoring". Returns the source
// without that suffix, and whether it had one.
QString WithoutKeySuffix(const QString& source, bool& hadSuffix) {
    // The suffix is a tab and one letter or digit in parentheses, the ampersand optional, at the
    // very end: "Open\t(&O)" sets hadSuffix and returns "Open".
    static const QRegularExpression suffix(QStringLiteral("\\t\\(&?[A-Za-z0-9]\\)$"));
    QString text = source;
    hadSuffix = text.contains(suffix);
    return text.remove(suffix);
}

// One message of a .ts file; `type` is the translation's type attribute, empty for a finished
// translation and otherwise a value such as "unfinished".
struct Message {
    QString context, source, translation, type;
};

// Walks the XML start elements in order: a context's name is remembered, each message starts a
// fresh record with it, and the record is stored once its translation is read, so the source must
// come before the translation.
QList<Message> ReadTs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<Message> out;
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            m = Message{context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            m.type = xml.attributes().value(QLatin1String("type")).toString();
            m.translation = xml.readElementText();
            out << m;
        }
    }
    // A parse error gives an empty list rather than the part read, so the caller reports the whole
    // file as unreadable.
    return xml.hasError() ? QList<Message>{} : out;
}

// A null value unsets the variable; LC_MESSAGES is always cleared so it cannot outrank LANG in a
// case that does not set it.
void SetLocale(const char* language, const char* lcAll, const char* lang) {
    auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    set("LANGUAGE", language);
    set("LC_ALL", lcAll);
    set("LC_MESSAGES", nullptr);
    set("LANG", lang);
}

}  // namespace

class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    // Faults are gathered per file and reported together, so one run shows every broken message of
    // a file.
    void EverySourceIsFinishedAndKeepsItsKeys() {
        const QDir folder(QStringLiteral(OMBRIX_SOURCE_DIR "/resources/translations"));
        const QStringList files = folder.entryList({QStringLiteral("ombrixview_*.ts")}, QDir::Files);
        QVERIFY(files.contains(QStringLiteral("ombrixview_en.ts")));
        for (const QString& name : files) {
            const QList<Message> messages = ReadTs(folder.filePath(name));
            QVERIFY2(!messages.isEmpty(), qPrintable(name + " cannot be read"));
            QStringList faults;
            for (const Message& m : messages) {
                const QString where = QStringLiteral("%1: %2 \"%3\"").arg(name, m.context, m.source);
                // A typed translation (unfinished or obsolete) counts as a fault, even with text.
                if (!m.type.isEmpty() || m.translation.isEmpty()) faults << where + " is " + (m.type.isEmpty() ? "empty" : m.type);
                if (testing::HasHangul(m.translation)) faults << where + " is translated into Hangul";
                if (Placeholders(m.source) != Placeholders(m.translation)) faults << where + " loses a placeholder";
                bool keySuffix = false;
                const QString source = WithoutKeySuffix(m.source, keySuffix);
                // Tabs are counted without the Korean key suffix, whose tab an English item such
                // as "&Stop Monitoring" does not have.
                if (source.count(QLatin1Char('\t')) != m.translation.count(QLatin1Char('\t'))) faults << where + " loses a tab";
                // The source has its key either as a suffix or inline; the translation must then
                // have an inline one, and must have none if the source has none.
                if ((keySuffix || HasMnemonic(source)) != HasMnemonic(m.translation)) faults << where + " loses its mnemonic";
            }
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        }
    }

    void CompiledEnglishTranslatesTheWholeStringTable() {
        QVERIFY(!TranslationFile("en", kBuildFolder).isEmpty());
        QVERIFY(UseLanguage("en", kBuildFolder));
        QCOMPARE(CurrentLanguage(), std::string("en"));
        QStringList korean;
        for (const auto& [id, text] : BuiltInStrings()) {
            if (testing::HasHangul(Str(id))) korean << QStringLiteral("%1: %2").arg(id).arg(Str(id));
        }
        QVERIFY2(korean.isEmpty(), qPrintable(korean.join(QLatin1Char('\n'))));
        // Checks one known entry of the table besides the Hangul scan, so a translator that maps
        // texts wrongly is caught too.
        QCOMPARE(Str(26), QStringLiteral("Error"));
        // The message box's own texts come from the same file, under the QtMessageBox context.
        QCOMPARE(QCoreApplication::translate("QtMessageBox", "예"), QStringLiteral("Yes"));
        // Back to Korean: no translator, the built-in table.
        QVERIFY(UseLanguage("ko", kBuildFolder));
        QCOMPARE(Str(26), QStringLiteral("오류"));
        QCOMPARE(QCoreApplication::translate("QtMessageBox", "예"), QStringLiteral("예"));
        QCOMPARE(CurrentLanguage(), std::string("ko"));
    }

    // The start of the desktop program with the real files: flag, registry value, locale.
    void StartChoosesFromFlagRegistryAndLocale() {
        // The registry lives in a temporary folder through the environment variable, so the cases
        // never read or change the user's settings.
        testing::TempDir registry;
        setenv("OMBRIX_REGISTRY_DIR", registry.path().c_str(), 1);
        struct Case {
            const char* what;
            const char* flag;
            const char* registryValue;  // nullptr: none stored
            const char* language;
            const char* lcAll;
            const char* lang;
            QStringList folders;
            const char* expected;
            const char* ok;  // QtMessageBox's "확인" as shown
            bool warned;
        };
        const QStringList none{QStringLiteral("/nonexistent")};
        const Case cases[] = {
            {"English desktop", "", nullptr, nullptr, nullptr, "en_US.UTF-8", kBuildFolder, "en", "OK", false},
            {"Korean desktop", "", nullptr, nullptr, nullptr, "ko_KR.UTF-8", kBuildFolder, "ko", "확인", false},
            {"no locale at all", "", nullptr, nullptr, nullptr, nullptr, kBuildFolder, "en", "OK", false},
            {"French desktop: English", "", nullptr, nullptr, nullptr, "fr_FR.UTF-8", kBuildFolder, "en", "OK", false},
            {"LC_ALL wins over LANG", "", nullptr, nullptr, "ko_KR.UTF-8", "en_US.UTF-8", kBuildFolder, "ko", "확인", false},
            {"LANGUAGE wins over the locale", "", nullptr, "en", nullptr, "ko_KR.UTF-8", kBuildFolder, "en", "OK", false},
            {"the flag wins", "ko", "en", "en", nullptr, "en_US.UTF-8", kBuildFolder, "ko", "확인", false},
            {"the registry wins over the locale", "", "en", nullptr, nullptr, "ko_KR.UTF-8", kBuildFolder, "en", "OK", false},
            {"a flag without a file", "fr", nullptr, nullptr, nullptr, "ko_KR.UTF-8", kBuildFolder, "ko", "확인", true},
            {"no translation files: Korean", "", nullptr, nullptr, nullptr, "en_US.UTF-8", none, "ko", "확인", false},
        };
        for (const Case& c : cases) {
            // Each case overwrites the value the case before it left, with an empty string where
            // the case stores none.
            Registry::WriteString(RegistryRoot::CurrentUser, settings::kUserKey, "language",
                                  c.registryValue ? c.registryValue : "");
            SetLocale(c.language, c.lcAll, c.lang);
            std::ostringstream err;
            const std::string chosen = SelectLanguage(c.flag, c.folders, err);
            QVERIFY2(chosen == c.expected, c.what);
            // Checks the translator actually installed, not only the name SelectLanguage returns.
            QVERIFY2(QCoreApplication::translate("QtMessageBox", "확인") == QString::fromUtf8(c.ok), c.what);
            // Only the case whose flag names a language without a file expects a warning on `err`.
            QVERIFY2(err.str().empty() != c.warned, c.what);
        }
        // Returns to Korean and drops the registry folder so nothing of the last case reaches
        // later tests.
        UseLanguage("ko", {});
        unsetenv("OMBRIX_REGISTRY_DIR");
    }
};

// The checks need translators and the registry but no window, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TranslationTest)
#include "TranslationTest.moc"
