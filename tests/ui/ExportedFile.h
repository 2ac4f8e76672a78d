#pragma once
// A file the list windows' Export… wrote, as text for comparisons: QString drops a
// byte-order mark, so a leading one is shown as "<BOM>".

#include <QString>

#include <fstream>
#include <sstream>
#include <string>

namespace ombrix::testing {

inline QString ReadExportedFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.replace(0, 3, "<BOM>");
    return QString::fromStdString(bytes);
}

}  // namespace ombrix::testing
