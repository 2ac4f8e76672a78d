/*
 * Keeps one installed translator and the language code in process-wide state. UseLanguage first
 * removes the previous translator, then loads the chosen language's file from the given folders,
 * installs it for tr() and passes the string table through it. SelectLanguage runs that at start
 * with the code ChooseLanguage picked among those that have a file.
 */
#include "ui/core/Translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <memory>
#include <ostream>

#include "common/Language.h"
#include "common/ProgramFiles.h"
#include "common/Strings.h"
#include "store/Options.h"

namespace ombrix {
namespace {

// The translator stays owned here while installed, since QCoreApplication keeps only a pointer to
// it; code is the language in use.
struct Active {
    std::unique_ptr<QTranslator> translator;
    std::string code{kProgramLanguage};
};

Active& State() {
    static Active active;
    return active;
}

void RemoveTranslator() {
    Active& a = State();
    if (a.translator) {
        QCoreApplication::removeTranslator(a.translator.get());
        a.translator.reset();
    }
    // Reset before any new load, so a failed UseLanguage leaves Korean and the built-in table in
    // use.
    a.code = std::string(kProgramLanguage);
    UseBuiltInStrings();
}

}  // namespace

QStringList TranslationFolders() {
    const QString program = QString::fromStdString(ProgramDirectory());
    QStringList out;
    if (program.isEmpty()) return out;
    for (const QString& folder : {program + "/translations", program + "/../share/ombrixview/translations"}) {
        // Only folders that exist are kept; cleanPath folds the ".." of the installed path.
        if (QFileInfo(folder).isDir()) out << QDir::cleanPath(folder);
    }
    return out;
}

QString TranslationFile(const std::string& code, const QStringList& folders) {
    // A code that fails IsLanguageCode gives no file, and no path is built from it.
    if (!IsLanguageCode(code)) return {};
    const QString name = QStringLiteral("ombrixview_%1.qm").arg(QString::fromStdString(code));
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

bool UseLanguage(const std::string& code, const QStringList& folders) {
    RemoveTranslator();
    if (code == kProgramLanguage) return true;
    const QString path = TranslationFile(code, folders);
    auto translator = std::make_unique<QTranslator>();
    if (path.isEmpty() || !translator->load(path)) return false;
    QCoreApplication::installTranslator(translator.get());
    const QTranslator* t = translator.get();
    // Each string-table entry is looked up with its Korean text as source and its id as
    // disambiguation; the lambda holds only t, which stays alive in State.
    TranslateBuiltInStrings([t](int id, const std::string& text) {
        const QByteArray idText = QByteArray::number(id);
        return t->translate(kStringTableContext, text.c_str(), idText.constData()).toStdString();
    });
    State().translator = std::move(translator);
    State().code = code;
    return true;
}

std::string CurrentLanguage() { return State().code; }

std::string SelectLanguage(const std::string& flag, const QStringList& folders, std::ostream& err) {
    LanguageSources sources = LocaleFromEnvironment();
    sources.flag = flag;
    sources.registry = settings::DisplayLanguage();
    const LanguageChoice choice = ChooseLanguage(
        sources, [&folders](const std::string& code) { return !TranslationFile(code, folders).isEmpty(); });
    for (const std::string& warning : choice.warnings) err << warning << "\n";
    if (!UseLanguage(choice.code, folders)) {
        err << "The translation file of the language \"" << choice.code
            << "\" cannot be loaded; the texts stay Korean.\n";
    }
    return CurrentLanguage();
}

}  // namespace ombrix
