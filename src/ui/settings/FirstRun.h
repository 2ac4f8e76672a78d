#pragma once
// The first-run sequence: with no Option_Operation row, the operation information, the
// monitoring policy and the clean-up policy dialogs run in this order before anything
// else; a cancel in any of them deletes the row (if one was stored by then) and ends the
// sequence, so the next start asks again.
//
// Thread: UI thread, before the main monitor window exists.

#include <functional>

class QDialog;
class QWidget;

namespace ombrix {

class AdapterSource;
class MessageBoxAsker;

// Runs a dialog modally and returns its result; tests pass one that drives the dialog.
using DialogRunner = std::function<int(QDialog&)>;
int ExecDialog(QDialog& dialog);

// True when an option row exists (the sequence ran through or was not needed); false when
// a dialog was cancelled (no option row remains then). Store errors are thrown.
bool RunFirstRunSequence(QWidget* parent, MessageBoxAsker& messages, AdapterSource& adapters,
                         const DialogRunner& run = ExecDialog);

}  // namespace ombrix
