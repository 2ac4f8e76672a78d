#pragma once
// Window texts. Every text a window shows comes through here or through tr() with the
// designed Korean text as its source, so that an installed language file replaces them:
// numbered texts come from the string table, the rest from Qt's translation of tr().

#include <QString>

#include <string>

namespace ombrix {

// String `id` of the string table.
QString Str(int id);
// A UTF-8 text that the engine or the store produced (cells, messages).
inline QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace ombrix
