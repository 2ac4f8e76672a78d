#pragma once
// The language of a window picture program: `ui_demo_<folder> FOLDER [LANGUAGE]` draws in the
// program's own Korean, or with LANGUAGE ("en") in that translation, read from the build
// folder's compiled translations. In a translation every window is checked before its
// picture is taken: no text still in Hangul, no text cut by its control (TextCheck.h);
// faults go to stderr and make the program exit 1, so that the English run is a test.

#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "TextCheck.h"
#include "ui/core/Translation.h"

namespace ombrix::testing {

inline bool& DemoTranslated() {
    static bool translated = false;
    return translated;
}

inline int& DemoFaults() {
    static int faults = 0;
    return faults;
}

// REQUIRES: the QApplication exists and no window was made yet.
inline void UseDemoLanguage(int argc, char** argv) {
    if (argc < 3) return;
    if (!UseLanguage(argv[2], {QStringLiteral(OMBRIX_TRANSLATIONS_DIR)})) {
        std::fprintf(stderr, "no translation \"%s\" in %s\n", argv[2], OMBRIX_TRANSLATIONS_DIR);
        std::exit(1);
    }
    DemoTranslated() = CurrentLanguage() != "ko";
}

// Sample data (aliases, comments) in the language of the pictures.
inline QString DemoText(const char* korean, const char* english) {
    return QString::fromUtf8(DemoTranslated() ? english : korean);
}

// In a translation: reports the window's texts still in Hangul and those that do not fit.
// With OMBRIX_DEMO_TEXTS set, every text of the window goes to stdout for a reader too.
inline void CheckDemoWindow(QWidget& window, const QString& name) {
    if (std::getenv("OMBRIX_DEMO_TEXTS")) {
        for (const QString& text : ShownTexts(&window)) std::printf("%s: %s\n", qPrintable(name), qPrintable(text));
    }
    if (!DemoTranslated()) return;
    for (const QString& text : HangulTexts(&window)) {
        std::fprintf(stderr, "%s: untranslated text %s\n", qPrintable(name), qPrintable(text));
        ++DemoFaults();
    }
    for (const QString& text : CutTexts(&window)) {
        std::fprintf(stderr, "%s: text does not fit: %s\n", qPrintable(name), qPrintable(text));
        ++DemoFaults();
    }
}

inline int DemoExitCode(bool ok) { return ok && DemoFaults() == 0 ? 0 : 1; }

}  // namespace ombrix::testing
