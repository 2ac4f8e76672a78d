/*
 * Maps system error numbers to causes, builds Problem values and turns them into the program's
 * fixed English text. EnglishText dispatches on the code: lock and database-open codes go to
 * LockText, store codes go to StoreText, and the rest are worded inline. A Lines problem joins the
 * text of each of its lines with newlines, recursing into nested lines. Fields are read through
 * Field, so a missing field reads as empty text instead of failing. Causes are worded by
 * EnglishCause, which falls back to the untranslated detail.
 */
#include <cerrno>
#include <cstring>

#include "common/Problem.h"
#include "common/Strings.h"

namespace ombrix {

// Each number outside the five listed, zero included, maps to Other, so the caller's detail text
// has to carry the explanation.
Cause CauseOfErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return Cause::NoPermission;
        case EROFS: return Cause::ReadOnlyFileSystem;
        case ENOSPC:
        case EDQUOT: return Cause::DiskFull;
        default: return Cause::Other;
    }
}

// The empty result is a function-local static, so the returned reference stays valid after the
// Problem is gone; asking for field 5 of a two-field problem yields it.
const std::string& Problem::Field(size_t i) const {
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
}

// Traced: from a default Problem (an empty sentence), Append(A) makes this A; Append(B) then turns
// it into Lines [A, B]; Append(C) gives [A, B, C]. A line that is itself Lines is kept as one
// nested entry, and EnglishText still prints it one problem a line.
void Problem::Append(Problem line) {
    // Dropping empty sentences lets callers append optional messages without producing blank
    // lines.
    if (line.code == ProblemCode::Text && line.Field(0).empty()) return;
    if (code == ProblemCode::Text && Field(0).empty()) {
        *this = std::move(line);
        return;
    }
    // The current single problem is moved aside before this is reset to an empty Lines problem, so
    // it becomes the first line instead of being lost.
    if (code != ProblemCode::Lines) {
        Problem first = std::move(*this);
        *this = Problem(ProblemCode::Lines, {});
        lines.push_back(std::move(first));
    }
    lines.push_back(std::move(line));
}

// Relies on the enumerator order: the store codes must stay contiguous from StoreNotCreated to
// StoredRangeInvalid, and a code inserted inside that span becomes a store problem.
bool Problem::IsStoreProblem() const { return code >= ProblemCode::StoreNotCreated && code <= ProblemCode::StoredRangeInvalid; }

// For None or Other the result is the detail as given, so a cause of None with an empty detail
// yields empty text.
std::string EnglishCause(Cause cause, const std::string& detail) {
    switch (cause) {
        case Cause::NoPermission: return "no permission";
        case Cause::ReadOnlyFileSystem: return "the file system is read-only";
        case Cause::DiskFull: return "disk full";
        case Cause::None:
        case Cause::Other: break;
    }
    return detail;
}

namespace {

// "the database in FOLDER" or the store's own name (a site on a server).
std::string Store(const Problem& p, size_t storeField, size_t inFolderField) {
    // Example: fields {"/var/lib/x", "1"} give "the database in /var/lib/x"; any inFolder other
    // than exactly "1" gives the store field alone.
    return (p.Field(inFolderField) == "1" ? "the database in " : "") + p.Field(storeField);
}

std::string LockText(const Problem& p) {
    const std::string& f0 = p.Field(0);
    switch (p.code) {
        case ProblemCode::LockHeldByOtherCopy:
            // With pid "4120" and an empty host this reads "(process 4120)"; with host "alpha" it
            // reads "(process 4120 on alpha)". The store is taken from fields 2 and 3.
            return "another copy of ombrixview (process " + f0 + (p.Field(1).empty() ? "" : " on " + p.Field(1)) +
                   ") is already using " + Store(p, 2, 3) + "; only one may run on it.";
        case ProblemCode::LockHeldByOtherProgram:
            return "another program is already using " + Store(p, 0, 1) + "; only one may run on it.";
        case ProblemCode::LockFailed: return "cannot lock the database in " + f0 + ": " + EnglishCause(p.cause, p.detail);
        case ProblemCode::DatabaseNotWritable:
            return "cannot open the database " + f0 + " in " + p.Field(1) + " for writing: " + EnglishCause(p.cause, p.detail);
        case ProblemCode::DatabaseFolderNotWritable:
            return "cannot write in the database folder " + f0 + ": " + EnglishCause(p.cause, p.detail) +
                   " (the database needs to keep its journal beside " + p.Field(1) + ")";
        case ProblemCode::DatabaseNotCreated:
            return "cannot create the database in " + f0 + ": " + EnglishCause(p.cause, p.detail);
        // Reached only for codes that EnglishText does not route here.
        default: return {};
    }
}

std::string StoreText(const Problem& p) {
    const std::string& f0 = p.Field(0);
    switch (p.code) {
        case ProblemCode::StoreNotCreated:
            return "cannot create the database in " + f0 + ": " + EnglishCause(p.cause, p.detail) + ".";
        case ProblemCode::StoreNotOpened:
            return f0 + ": the database file cannot be opened: " + EnglishCause(p.cause, p.detail) + ".";
        case ProblemCode::StoreReadOnly:
            return f0 + ": the database file is read-only; the program needs to write to it.";
        case ProblemCode::StoreNotWritten:
            // Unlike the other store codes this uses the detail directly, not EnglishCause; a
            // DiskFull cause prints "STORE: ACTION: disk full: DETAIL", and any other cause prints
            // the detail right after the action.
            return f0 + ": " + p.Field(1) + ": " + (p.cause == Cause::DiskFull ? "disk full: " : "") + p.detail;
        case ProblemCode::StoreNotRead: return f0 + ": query failed: " + p.detail;
        case ProblemCode::StoreReadersBusy:
            return f0 + ": all " + p.Field(1) +
                   " reader sessions of this program are in use; try again when a list or export that reads has finished.";
        case ProblemCode::StoredRangeInvalid:
            // The sentence starts with entry 200 of the active string table, so its language
            // follows whichever table is loaded; it then quotes both stored bounds.
            return LoadString(200) + " (stored range [IpRange_begin] '" + f0 + "', [IpRange_end] '" + p.Field(1) + "')";
        default: return f0;  // StoreUnreachable, StoreOther: the store's own sentence
    }
}

}  // namespace

std::string EnglishText(const Problem& p) {
    const std::string& f0 = p.Field(0);
    switch (p.code) {
        case ProblemCode::Text: return f0;
        case ProblemCode::Lines: {
            std::string text;
            // Separators go only between entries: texts "a" and "b" join to "a\nb" with no
            // trailing newline.
            for (const Problem& line : p.lines) text += (text.empty() ? "" : "\n") + EnglishText(line);
            return text;
        }
        case ProblemCode::LockHeldByOtherCopy:
        case ProblemCode::LockHeldByOtherProgram:
        case ProblemCode::LockFailed:
        case ProblemCode::DatabaseNotWritable:
        case ProblemCode::DatabaseFolderNotWritable:
        case ProblemCode::DatabaseNotCreated: return LockText(p);
        case ProblemCode::StoreNotCreated:
        case ProblemCode::StoreNotOpened:
        case ProblemCode::StoreReadOnly:
        case ProblemCode::StoreNotWritten:
        case ProblemCode::StoreNotRead:
        case ProblemCode::StoreUnreachable:
        case ProblemCode::StoreOther:
        case ProblemCode::StoreReadersBusy:
        case ProblemCode::StoredRangeInvalid: return StoreText(p);
        case ProblemCode::CaptureFileUnreadable: return "The capture file " + f0 + " cannot be read.";
        case ProblemCode::CaptureFileNotReplayable: return "The capture file " + f0 + " cannot be replayed.";
        case ProblemCode::CaptureFileDamaged:
            return "The capture file " + f0 + " could not be read to its end: " + p.detail +
                   ". The frames before it were counted.";
        case ProblemCode::LiveCaptureUnavailable: return "The capture library cannot use the live interfaces.";
        case ProblemCode::CaptureNeedsCapability:
            // With fields {"eth0", "CAP_NET_RAW", ARG, PROG} the message ends "sudo setcap ARG
            // PROG".
            return "Capturing on \"" + f0 + "\" needs the " + p.Field(1) +
                   " capability, which this process does not have. Run it as root, or grant it to the program "
                   "once with: sudo setcap " + p.Field(2) + " " + p.Field(3);
        case ProblemCode::CaptureHelperRefused:
            return "the capture helper refuses: user " + f0 + " is not a member of the group '" + p.Field(1) +
                   "', which may capture: an administrator adds one with: adduser USER " + p.Field(1);
        case ProblemCode::IcmpNeedsPrivilege:
            return "ICMP probes need root or CAP_NET_RAW for a raw socket, or a group that "
                   "net.ipv4.ping_group_range admits for an ICMP datagram socket";
        case ProblemCode::SnapshotNotSaved:
            return "The statistics snapshot could not be saved (" + p.detail +
                   "): today's and this month's category totals of this run are lost.";
        case ProblemCode::NoMonitoredRange: return "No monitored range is known: give one with --range BEGIN-END.";
        case ProblemCode::RowsLostAtEnd:
            return f0 + " statistics steps, " + p.Field(1) + " visit rows and " + p.Field(2) +
                   " violation rows waiting for the store are lost at the end of the run: " + p.detail;
        case ProblemCode::StepsNotStored: {
            const std::string& visits = p.Field(1);
            const std::string& violations = p.Field(2);
            // A count is present only when it is non-empty and not "0". Traced: {"3", "0", ""}
            // gives "3 steps of this run could not store their rows: …"; {"1", "2", "0"} gives "1
            // step … (and 2 visit rows and 0 violation rows were lost): …".
            const bool more = (!visits.empty() && visits != "0") || (!violations.empty() && violations != "0");
            return f0 + (f0 == "1" ? " step" : " steps") + " of this run could not store their rows" +
                   (more ? " (and " + visits + " visit rows and " + violations + " violation rows were lost)" : "") +
                   ": the database holds only part of the run.";
        }
    }
    // Every enumerator returns inside the switch, so this is reached only for a code value outside
    // the listed ones.
    return f0;
}

}  // namespace ombrix
