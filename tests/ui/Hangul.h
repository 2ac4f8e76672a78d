#pragma once
// Whether a text still holds Korean: the check of every translated text.

#include <QRegularExpression>
#include <QString>

namespace ombrix::testing {

// Hangul syllables, jamo and compatibility jamo.
inline bool HasHangul(const QString& text) {
    static const QRegularExpression hangul(
        QStringLiteral("[\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7A3}]"));
    return text.contains(hangul);
}

}  // namespace ombrix::testing
