#pragma once
// Problem: a failure or refusal of the layers below the windows as a code and its fields,
// in libpcap's way (an error code beside the text). The layers that find a problem say
// what went wrong and with which file, folder or number; the words are made only where
// they are shown: EnglishText for the headless program, stderr and exception texts (fixed
// English whatever the language), the desktop program's translation for a message box
// (ui/core/DesktopMessages). A code's fields are listed beside it, in order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ombrix {

// Why a file or folder could not be used.
enum class Cause : uint8_t {
    None,
    NoPermission,        // EACCES, EPERM
    ReadOnlyFileSystem,  // EROFS
    DiskFull,            // ENOSPC, EDQUOT
    Other,               // the system's own words: the detail field
};
// The cause of a system error number.
Cause CauseOfErrno(int error);

enum class ProblemCode : uint8_t {
    Text,   // a sentence of its own: text (shown as it is)
    Lines,  // several problems, one a line (Problem::lines)

    // The run's lock on its store.
    LockHeldByOtherCopy,     // pid, host (empty: this machine), store, inFolder ("1": store is a folder)
    LockHeldByOtherProgram,  // store, inFolder
    LockFailed,              // folder; cause, detail
    DatabaseNotWritable,     // file, folder; cause, detail
    DatabaseFolderNotWritable,  // folder, file; cause, detail
    DatabaseNotCreated,      // folder; cause, detail

    // The store (every StoreError carries one of these).
    StoreNotCreated,  // folder; cause
    StoreNotOpened,   // store; cause, detail
    StoreReadOnly,    // store
    StoreNotWritten,  // store, action ("the database cannot be written", "adding a row failed", ...); cause, detail
    StoreNotRead,     // store, detail
    StoreUnreachable, // text: the store's whole sentence
    StoreOther,       // text: the store's whole sentence
    StoreReadersBusy, // store, readers (how many reader sessions the program keeps): all stayed lent
    StoredRangeInvalid,  // begin, end (the stored [IpRange_begin] and [IpRange_end])

    // The capture.
    CaptureFileUnreadable,    // file
    CaptureFileNotReplayable, // file
    CaptureFileDamaged,       // file, detail
    LiveCaptureUnavailable,   //
    CaptureNeedsCapability,   // interface, capabilities ("CAP_NET_RAW"), setcap argument, program
    IcmpNeedsPrivilege,       //
    CaptureHelperRefused,     // user, group: the capture helper refused a caller outside its group

    // The run.
    NoMonitoredRange,  //
    StepsNotStored,    // steps, visit rows, violation rows (the last two may be absent or "0")
    RowsLostAtEnd,     // steps, visit rows, violation rows; detail: why the store is away
    SnapshotNotSaved,  // ; detail: why
};

struct Problem {
    ProblemCode code = ProblemCode::Text;
    std::vector<std::string> fields;
    Cause cause = Cause::None;
    std::string detail;  // the system's or the database engine's own words, never translated
    std::vector<Problem> lines;  // Lines: the problems in order

    Problem() = default;
    Problem(ProblemCode c, std::vector<std::string> f, Cause why = Cause::None, std::string words = {})
        : code(c), fields(std::move(f)), cause(why), detail(std::move(words)) {}
    // A sentence of its own.
    static Problem Sentence(std::string text) { return Problem(ProblemCode::Text, {std::move(text)}); }
    // `line` after this problem's lines (an empty sentence adds nothing).
    void Append(Problem line);

    // The field `i`, or an empty text.
    const std::string& Field(size_t i) const;
    // The store's problems: StoreNotCreated to StoredRangeInvalid.
    bool IsStoreProblem() const;
};

// The problem in the program's fixed English words: one sentence, or several, one a line.
std::string EnglishText(const Problem& problem);
// A cause in English: "no permission", "the file system is read-only", "disk full", or
// the detail.
std::string EnglishCause(Cause cause, const std::string& detail);

}  // namespace ombrix
