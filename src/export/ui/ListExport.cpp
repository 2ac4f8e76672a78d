/*
 * Reads the texts a Qt list model shows into typed export cells and writes them as a CSV file the
 * user picks. ReadList gives each column a form and adds units to titles, and CellOf reads each
 * cell through ShiftedNumber or ReadListTime, keeping the shown text when that fails. ExportList
 * asks the chooser, a function-local static that tests may replace, for a path starting in
 * StartFolder. It records that path's folder in the registry, then WriteCsvFile builds the whole
 * CSV in memory and writes it through QSaveFile.
 */
#include "export/ui/ListExport.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <sstream>

#include "common/MessageBox.h"
#include "common/Registry.h"
#include "export/CsvWriter.h"

namespace ombrix::listexport {

namespace {

// Registry key and value that hold the folder of the last export for the current user.
constexpr const char* kUserKey = "SOFTWARE\\Velmora Network Traffic Viewer";
constexpr const char* kFolderValue = "exportFolder";
// The count columns' text for none.
constexpr const char* kNoCount = "---";

QString Tr(const char* text) { return QCoreApplication::translate("ListExport", text); }

FileChooser& Chooser() {
    static FileChooser chooser;
    return chooser;
}

// "350 KBit" with shift 3 gives "350000" and a whole number, while "1.5" with shift 0 keeps the
// point and becomes a fraction. A text that reads as no number or no time leaves the switch and
// stays plain text.
ExportCell CellOf(const QString& text, const ColumnForm& form) {
    switch (form.kind) {
    case ColumnForm::Kind::TrafficText: return ExportCell::FromTraffic(text.toStdString());
    case ColumnForm::Kind::Quantity: {
        // Checked before parsing, because "---" starts with no digit and would otherwise stay
        // text.
        if (text == QLatin1String(kNoCount)) return ExportCell::Whole(0);
        const QString number = ShiftedNumber(text, form.shift);
        if (number.isEmpty()) break;
        return number.contains(QLatin1Char('.')) ? ExportCell::Fraction(number.toDouble())
                                                 : ExportCell::Whole(number.toLongLong());
    }
    case ColumnForm::Kind::Time: {
        const ombrix::DateTime t = ReadListTime(text);
        if (!t.IsNull()) return ExportCell::At(t);
        break;
    }
    default: break;
    }
    return ExportCell::Plain(text.toStdString());
}

// Known errno values get a fixed message; any other shows Qt's own error text.
QString FailureReason(int error, const QString& systemText) {
    switch (error) {
    case EACCES:
    case EPERM: return Tr("이 폴더에 쓸 권한이 없습니다.");
    case ENOSPC:
    case EDQUOT: return Tr("디스크 공간이 부족합니다.");
    case EROFS: return Tr("읽기 전용 파일 시스템입니다.");
    case ENOENT:
    case ENOTDIR: return Tr("폴더가 없습니다.");
    default: return Tr("파일을 쓸 수 없습니다 (%1).").arg(systemText);
    }
}

}  // namespace

// Only the leading number counts, so a trailing unit is ignored, and a zero or negative shift
// moves nothing.
QString ShiftedNumber(const QString& text, int shift) {
    static const QRegularExpression number(QStringLiteral("^\\s*(-?)(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return {};
    QString whole = m.captured(2), fraction = m.captured(3);
    // Move the point: digits of the fraction join the whole part, zeros fill in.
    while (shift-- > 0) {
        // Tracing "10.5" with shift 3, whole|fraction go 10|5, 105|, 1050|, 10500|.
        whole += fraction.isEmpty() ? QStringLiteral("0") : fraction.left(1);
        fraction = fraction.mid(1);
    }
    while (whole.size() > 1 && whole.front() == QLatin1Char('0')) whole.remove(0, 1);
    while (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    // Zeros were stripped first, so "0.05" with shift 1 gives "0.5". A value that ends as zero
    // loses its minus sign: "-0.0" gives "0".
    const QString sign = whole == QLatin1String("0") && fraction.isEmpty() ? QString() : m.captured(1);
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

ombrix::DateTime ReadListTime(const QString& text) {
    // "2026-03-05 PM 09:08:07" (the logs' form) or "2026/3/5 21:8:7" (the violations').
    static const QRegularExpression withHalf(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2}) (AM|PM) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    static const QRegularExpression slashed(
        QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QString trimmed = text.trimmed();
    if (const auto m = withHalf.match(trimmed); m.hasMatch()) {
        const int hour12 = m.captured(5).toInt();
        if (hour12 < 1 || hour12 > 12) return {};
        // 12 AM maps to hour 0, 12 PM to 12, 9 PM to 21. Hours outside 1 to 12 were refused above.
        const int hour = hour12 % 12 + (m.captured(4) == QLatin1String("PM") ? 12 : 0);
        return ombrix::DateTime::FromParts(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), hour,
                                           m.captured(6).toInt(), m.captured(7).toInt());
    }
    if (const auto m = slashed.match(trimmed); m.hasMatch()) {
        return ombrix::DateTime::FromParts(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                           m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    return {};
}

// Columns past the given forms default to Plain. A Quantity with a unit gets it in parentheses
// after the header, which is simplified so line breaks become single spaces. Rows follow the
// model's row order.
ListTable ReadList(const QAbstractItemModel& model, const std::vector<ColumnForm>& forms) {
    ListTable table;
    std::vector<ColumnForm> resolved;  // per column, the given form or Plain
    for (int column = 0; column < model.columnCount(); ++column) {
        const ColumnForm form = column < static_cast<int>(forms.size()) ? forms[column] : ColumnForm::Plain();
        resolved.push_back(form);
        QString title = model.headerData(column, Qt::Horizontal).toString().simplified();
        if (resolved.back().kind == ColumnForm::Kind::Quantity && !resolved.back().unit.isEmpty()) {
            title += QStringLiteral(" (%1)").arg(resolved.back().unit);
        }
        table.titles.push_back(title.toStdString());
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        ExportRow cells;
        for (int column = 0; column < model.columnCount(); ++column) {
            // Each cell is read as its display-role text, the same text the list shows.
            cells.push_back(CellOf(model.index(row, column).data().toString(), resolved[column]));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

// The CSV is complete in memory before the file opens. QSaveFile replaces the target only on
// commit, and a short write is cancelled so the old file stays.
bool WriteCsvFile(const QString& path, const ListTable& table, QString& why) {
    std::ostringstream text;
    CsvWriter csv(text);
    csv.WriteHeader(table.titles);
    for (const ExportRow& row : table.rows) csv.WriteRow(row);
    const std::string bytes = text.str();

    QSaveFile file(path);
    // errno is cleared so a stale value is not reported as the reason. It is read right after each
    // step that may set it.
    errno = 0;
    bool written = file.open(QIODevice::WriteOnly) &&
                   file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    int error = errno;
    if (written) {
        written = file.commit();
        error = errno;
    } else {
        file.cancelWriting();
    }
    if (!written) why = FailureReason(error, file.errorString());
    return written;
}

QString StartFolder() {
    const auto last = Registry::ReadString(RegistryRoot::CurrentUser, kUserKey, kFolderValue);
    // The stored folder is used only while it still exists as a directory.
    if (last && QFileInfo(QString::fromStdString(*last)).isDir()) return QString::fromStdString(*last);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString ExportLabel() { return Tr("내보내기…"); }

void AddExportMenu(QAbstractItemView& list, std::function<void()> run) {
    list.setContextMenuPolicy(Qt::CustomContextMenu);
    // The list is the connection's context, so the connection ends with it. The signal's position
    // is in viewport coordinates, hence the mapping through the viewport.
    QObject::connect(&list, &QWidget::customContextMenuRequested, &list, [&list, run](const QPoint& at) {
        QMenu menu(&list);
        menu.addAction(ExportLabel(), run);
        menu.exec(list.viewport()->mapToGlobal(at));
    });
}

void SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

bool ExportList(QWidget* parent, MessageBoxAsker& box, const ListTable& table, const QString& suggestedName) {
    const QString start = QDir(StartFolder()).filePath(suggestedName);
    const QString path =
        Chooser() ? Chooser()(parent, start)
                  : QFileDialog::getSaveFileName(parent, Tr("내보내기"), start, Tr("CSV 파일 (*.csv)"));
    if (path.isEmpty()) return false;
    // The folder is remembered before writing, so a failed write still moves the next start there.
    Registry::WriteString(RegistryRoot::CurrentUser, kUserKey, kFolderValue,
                          QFileInfo(path).absolutePath().toStdString());
    QString why;
    if (WriteCsvFile(path, table, why)) return true;
    box.Notify(Tr("%1 파일을 쓰지 못했습니다: %2").arg(QDir::toNativeSeparators(path), why).toStdString(),
               Tr("내보내기").toStdString());
    return false;
}

}  // namespace ombrix::listexport
