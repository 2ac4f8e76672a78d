#pragma once
// The translations of the desktop program's texts and the language in use.
//
// A language other than Korean is the file ombrixview_<code>.qm, compiled at build time by
// lrelease from resources/translations/ombrixview_<code>.ts. It translates the tr() texts
// (whose sources are the Korean texts) and, in the context "StringTable" with the entry's
// id as disambiguation, the string table, which the engine reads too. A translator adds a
// language by adding a .ts file: nothing else names the languages.
//
// The files are looked up in "translations" beside the program (the build folder), then in
// ../share/ombrixview/translations (installed). Only these places: a program that runs
// with capture capabilities reads no file that its environment names.
//
// Thread: the UI thread, at start, before any window exists (tests switch between
// windows). REQUIRES: a QCoreApplication exists.

#include <QString>
#include <QStringList>

#include <iosfwd>
#include <string>

namespace ombrix {

inline constexpr const char* kStringTableContext = "StringTable";

// The folders above, those that exist.
QStringList TranslationFolders();

// The file of language `code` in the first folder that holds it; empty when none does.
QString TranslationFile(const std::string& code, const QStringList& folders);

// Makes `code` the language of every text from now on: installs its translator and
// translates the string table through it; kProgramLanguage ("ko") removes any translator
// and restores the built-in table. False, with the built-in Korean texts in use, when the
// file is missing or cannot be loaded.
bool UseLanguage(const std::string& code, const QStringList& folders);

// The language in use ("ko" until UseLanguage chose another).
std::string CurrentLanguage();

// The desktop program's start: chooses the language from `flag` (--language), the user's
// registry value "language" and the locale (common/Language.h) among the files in
// `folders`, and uses it. Warnings go to `err`. Returns the language in use.
std::string SelectLanguage(const std::string& flag, const QStringList& folders, std::ostream& err);

}  // namespace ombrix
