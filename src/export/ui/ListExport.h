#pragma once
// The "내보내기…" of the list windows: what a list shows, in its current order, written to
// a CSV file that the user chooses (export/CsvWriter.h).
//
// A list shows numbers with their unit ("350 KBit", "30 초") and times in the lists' forms;
// the file gets them as plain numbers in base units, the unit in the column's title
// ("속도 (B/s)"), and times in ISO 8601. A window says per column how its cells read
// (ColumnForm); texts from the network are marked so that the CSV guards them against
// formulas. (The host list of the monitor window writes its engine's exact figures.)
//
// The file chooser starts in the user's documents folder, then in the folder of the last
// export (kept in the user's registry file, so across runs); a failed write is said in the
// user's language, with the reason.
//
// Thread: UI thread only.

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "export/ExportRow.h"

class QAbstractItemModel;
class QAbstractItemView;
class QWidget;

namespace ombrix {

class MessageBoxAsker;

namespace listexport {

struct ColumnForm {
    enum class Kind {
        Text,         // a text of the program (an address, a type)
        TrafficText,  // a text from the network: guarded in the CSV
        Quantity,     // the leading number of the cell, moved `shift` decimal places ("---": 0)
        Time,         // a date-time of the lists ("2026-03-05 PM 09:08:07", "2026/3/5 21:8:7")
    };
    Kind kind = Kind::Text;
    int shift = 0;     // Quantity: 3 turns K (1000) into the base unit, 6 M
    QString unit;      // Quantity: the base unit named in the title ("B/s", "bytes", "s")

    static ColumnForm Plain() { return {}; }
    static ColumnForm FromTraffic() { return {Kind::TrafficText, 0, {}}; }
    static ColumnForm Number(int shift, const QString& unit) { return {Kind::Quantity, shift, unit}; }
    static ColumnForm DateTime() { return {Kind::Time, 0, {}}; }
};

// A list's contents as the file gets them.
struct ListTable {
    std::vector<std::string> titles;
    std::vector<ExportRow> rows;
};

// The rows of `model` in its order; a column without a form is plain text. A cell that
// does not read as its form says (an empty cell, "---") is written as the text it shows.
ListTable ReadList(const QAbstractItemModel& model, const std::vector<ColumnForm>& forms);

// The date-time of a list's cell; the no-date value when it is none of the lists' forms.
ombrix::DateTime ReadListTime(const QString& text);
// "10.5" moved `shift` places to the left ("10500" for 3); empty when `text` does not
// begin with a decimal number.
QString ShiftedNumber(const QString& text, int shift);

// Writes `table` as CSV to `path` (replacing it only when the whole file was written).
// False with the reason, in the user's language, in `why`.
bool WriteCsvFile(const QString& path, const ListTable& table, QString& why);

// Asks for the file and writes it; a failed write is said through `box`. `suggestedName`
// is the file name offered ("visited-sites.csv"). Returns whether a file was written.
bool ExportList(QWidget* parent, MessageBoxAsker& box, const ListTable& table, const QString& suggestedName);

// "내보내기…": the text of the export button or menu entry.
QString ExportLabel();
// Gives `list` a context menu with the one entry ExportLabel() that runs `run`.
void AddExportMenu(QAbstractItemView& list, std::function<void()> run);

// The file dialog, replaceable by tests: given the folder and name to start with, the
// chosen path, or empty when cancelled.
using FileChooser = std::function<QString(QWidget* parent, const QString& startPath)>;
void SetFileChooser(FileChooser chooser);  // empty: the desktop's save dialog
// The folder the chooser starts in: the last export's, else the documents folder.
QString StartFolder();

}  // namespace listexport
}  // namespace ombrix
