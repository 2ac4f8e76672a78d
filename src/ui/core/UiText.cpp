/*
 * Converts string-table entry id from UTF-8 into a QString.
 */
#include "ui/core/UiText.h"

#include "common/Strings.h"

namespace ombrix {

QString Str(int id) { return QString::fromStdString(LoadString(id)); }

}  // namespace ombrix
