/*
 * Turns a Problem into the text a desktop message box shows, worded through Qt's translation with
 * the problem's fields filled in. DesktopMessageText handles the ready-text and multi-line codes
 * itself, then asks the lock, store, capture and run wordings in turn. Each of these switches on
 * the code and returns an empty text for codes it does not word, which passes the problem on to
 * the next. Codes that none of them word get EnglishText's sentence. DesktopMessages wraps another
 * MessageBoxAsker and sends only problem notices through this wording.
 */
#include "ui/core/DesktopMessages.h"

#include <QCoreApplication>
#include <QStringList>

namespace ombrix {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Why a file or folder could not be used; the system's own words when it has no name here.
QString CauseText(const Problem& p) {
    switch (p.cause) {
        case Cause::NoPermission: return QCoreApplication::translate("DesktopMessages", "권한이 없습니다");
        case Cause::ReadOnlyFileSystem: return QCoreApplication::translate("DesktopMessages", "읽기 전용 파일 시스템입니다");
        case Cause::DiskFull: return QCoreApplication::translate("DesktopMessages", "디스크가 가득 찼습니다");
        // Without a named cause, the message falls back to the problem's detail text.
        case Cause::None:
        case Cause::Other: break;
    }
    return Q(p.detail);
}

// "the database FILE" or "the database in the folder FOLDER".
QString StoreName(const Problem& p, size_t storeField, size_t inFolderField) {
    // A value of "1" in inFolderField means storeField holds a folder rather than a database file.
    return p.Field(inFolderField) == "1" ? QCoreApplication::translate("DesktopMessages", "%1 폴더의 데이터베이스").arg(Q(p.Field(storeField)))
                                         : QCoreApplication::translate("DesktopMessages", "데이터베이스 %1").arg(Q(p.Field(storeField)));
}

QString LockText(const Problem& p) {
    switch (p.code) {
        case ProblemCode::LockHeldByOtherCopy: {
            // Field 0 is the process. When field 1 is not empty, the computer it names is added to
            // the sentence.
            const QString who = p.Field(1).empty() ? QCoreApplication::translate("DesktopMessages", "프로세스 %1").arg(Q(p.Field(0)))
                                                   : QCoreApplication::translate("DesktopMessages", "%2 컴퓨터의 프로세스 %1").arg(Q(p.Field(0)), Q(p.Field(1)));
            return QCoreApplication::translate("DesktopMessages", "다른 Ombrix Viewer(%1)가 이미 %2을(를) 사용하고 있습니다. "
                     "한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.")
                .arg(who, StoreName(p, 2, 3));
        }
        case ProblemCode::LockHeldByOtherProgram:
            return QCoreApplication::translate("DesktopMessages", "다른 프로그램이 이미 %1을(를) 사용하고 있습니다. "
                     "한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.")
                .arg(StoreName(p, 0, 1));
        case ProblemCode::LockFailed:
            return QCoreApplication::translate("DesktopMessages", "%1 폴더의 데이터베이스를 잠글 수 없습니다: %2").arg(Q(p.Field(0)), CauseText(p));
        case ProblemCode::DatabaseNotWritable:
            // Field 1 is the folder and field 0 the database, so the arguments are passed in that
            // order.
            return QCoreApplication::translate("DesktopMessages", "%1 폴더의 데이터베이스 %2을(를) 쓰기 위해 열 수 없습니다: %3")
                .arg(Q(p.Field(1)), Q(p.Field(0)), CauseText(p));
        case ProblemCode::DatabaseFolderNotWritable:
            return QCoreApplication::translate("DesktopMessages", "데이터베이스 폴더 %1에 쓸 수 없습니다: %2 (데이터베이스 %3의 기록 파일을 그 옆에 두어야 합니다)")
                .arg(Q(p.Field(0)), CauseText(p), Q(p.Field(1)));
        case ProblemCode::DatabaseNotCreated:
        // Both codes share one sentence, with field 0 as the folder.
        case ProblemCode::StoreNotCreated:
            return QCoreApplication::translate("DesktopMessages", "%1 폴더에 데이터베이스를 만들 수 없습니다: %2").arg(Q(p.Field(0)), CauseText(p));
        // An empty text tells DesktopMessageText to try the next group of codes.
        default: return {};
    }
}

// A write that failed: the disk, the permission, or the store's own words.
QString NotWrittenText(const Problem& p) {
    if (p.cause == Cause::DiskFull) {
        return QCoreApplication::translate("DesktopMessages", "디스크가 가득 차서 데이터베이스 %1에 기록할 수 없습니다. 이번 작업의 자료는 저장되지 않았습니다.")
            .arg(Q(p.Field(0)));
    }
    // NoPermission and ReadOnlyFileSystem share the permission sentence; any other cause quotes
    // the problem's detail.
    if (p.cause == Cause::NoPermission || p.cause == Cause::ReadOnlyFileSystem) {
        return QCoreApplication::translate("DesktopMessages", "데이터베이스 %1에 기록할 권한이 없습니다. 이번 작업의 자료는 저장되지 않았습니다.").arg(Q(p.Field(0)));
    }
    return QCoreApplication::translate("DesktopMessages", "데이터베이스 %1에 기록할 수 없습니다: %2. 이번 작업의 자료는 저장되지 않았습니다.")
        .arg(Q(p.Field(0)), Q(p.detail));
}

QString StoreText(const Problem& p) {
    switch (p.code) {
        case ProblemCode::StoreNotOpened:
            return QCoreApplication::translate("DesktopMessages", "데이터베이스 파일 %1을(를) 열 수 없습니다: %2").arg(Q(p.Field(0)), CauseText(p));
        case ProblemCode::StoreReadOnly:
            return QCoreApplication::translate("DesktopMessages", "데이터베이스 파일 %1이(가) 읽기 전용입니다. 프로그램은 이 파일에 기록해야 합니다.").arg(Q(p.Field(0)));
        case ProblemCode::StoreNotWritten: return NotWrittenText(p);
        case ProblemCode::StoreNotRead:
            // A read that failed because the disk is full gets the write-failure wording.
            if (p.cause == Cause::DiskFull) return NotWrittenText(p);
            return QCoreApplication::translate("DesktopMessages", "데이터베이스 %1을(를) 읽을 수 없습니다: %2").arg(Q(p.Field(0)), Q(p.detail));
        case ProblemCode::StoreReadersBusy:
            // Field 1 is the number of reader sessions, all of which are in use.
            return QCoreApplication::translate("DesktopMessages", "데이터베이스 %1을(를) 읽을 세션 %2개가 모두 사용 중입니다. 읽고 있는 목록이나 내보내기가 끝난 뒤 다시 시도하여 주십시요.")
                .arg(Q(p.Field(0)), Q(p.Field(1)));
        case ProblemCode::StoredRangeInvalid:
            return QCoreApplication::translate("DesktopMessages", "유효한 값이 아닙니다. (저장된 감시 범위: 시작 '%1', 끝 '%2') "
                     "\"모니터링 운영 정보 설정\"에서 범위를 다시 입력하거나 --range로 지정하여 주십시요.")
                .arg(Q(p.Field(0)), Q(p.Field(1)));
        case ProblemCode::StoreUnreachable:
        case ProblemCode::StoreOther: return Q(EnglishText(p));  // the store's own sentence
        default: return {};
    }
}

QString CaptureText(const Problem& p) {
    switch (p.code) {
        case ProblemCode::CaptureFileUnreadable: return QCoreApplication::translate("DesktopMessages", "캡처 파일 %1을(를) 읽을 수 없습니다.").arg(Q(p.Field(0)));
        case ProblemCode::CaptureFileNotReplayable: return QCoreApplication::translate("DesktopMessages", "캡처 파일 %1을(를) 재생할 수 없습니다.").arg(Q(p.Field(0)));
        case ProblemCode::CaptureFileDamaged:
            return QCoreApplication::translate("DesktopMessages", "캡처 파일 %1이(가) 손상되어 끝까지 읽을 수 없습니다: %2. 그 앞의 프레임은 집계되었습니다.")
                .arg(Q(p.Field(0)), Q(p.detail));
        case ProblemCode::LiveCaptureUnavailable: return QCoreApplication::translate("DesktopMessages", "캡처 라이브러리가 네트워크 인터페이스에서 캡처할 수 없습니다.");
        case ProblemCode::CaptureNeedsCapability:
            // Four fields fill the message in order; %3 and %4 become the arguments of the
            // suggested setcap command.
            return QCoreApplication::translate("DesktopMessages", "\"%1\"에서 캡처하려면 %2 권한이 필요하지만 이 프로세스에는 없습니다. root로 "
                     "실행하거나, 다음 명령으로 프로그램에 권한을 한 번 부여하여 주십시요: sudo setcap %3 %4")
                .arg(Q(p.Field(0)), Q(p.Field(1)), Q(p.Field(2)), Q(p.Field(3)));
        case ProblemCode::CaptureHelperRefused:
            // %1 appears twice, in the sentence and in the adduser command, and both come from
            // field 0.
            return QCoreApplication::translate("DesktopMessages", "캡처 도우미가 거부했습니다: 사용자 %1은(는) 캡처할 수 있는 '%2' 그룹의 "
                     "구성원이 아닙니다. 관리자가 다음 명령으로 추가할 수 있습니다: adduser %1 %2")
                .arg(Q(p.Field(0)), Q(p.Field(1)));
        case ProblemCode::IcmpNeedsPrivilege:
            return QCoreApplication::translate("DesktopMessages", "ICMP 검사에는 root 또는 CAP_NET_RAW 권한(raw 소켓), 또는 net.ipv4.ping_group_range가 "
                     "허용하는 그룹(ICMP 데이터그램 소켓)이 필요합니다.");
        default: return {};
    }
}

QString RunText(const Problem& p) {
    switch (p.code) {
        case ProblemCode::NoMonitoredRange: return QCoreApplication::translate("DesktopMessages", "감시할 IP 범위를 알 수 없습니다. --range 시작-끝으로 지정하여 주십시요.");
        case ProblemCode::StepsNotStored:
            return QCoreApplication::translate("DesktopMessages", "이번 실행의 %1개 단계가 자료를 저장하지 못했습니다. 데이터베이스에는 실행의 일부만 있습니다.")
                .arg(Q(p.Field(0)));
        case ProblemCode::RowsLostAtEnd:
            return QCoreApplication::translate("DesktopMessages", "저장소에 연결할 수 없어 기다리던 통계 단계 %1개, 방문 기록 %2개, "
                                               "위반 기록 %3개가 실행이 끝나며 저장되지 못했습니다: %4")
                .arg(Q(p.Field(0)), Q(p.Field(1)), Q(p.Field(2)), Q(p.detail));
        case ProblemCode::SnapshotNotSaved:
            return QCoreApplication::translate("DesktopMessages", "통계 스냅숏을 저장하지 못했습니다. 이번 실행의 오늘과 이번 달 항목별 합계가 "
                     "보존되지 않습니다.\n(%1)")
                .arg(Q(p.detail));
        default: return {};
    }
}

}  // namespace

QString DesktopMessageText(const Problem& p) {
    // Text carries a finished sentence in field 0, which is shown as it is.
    if (p.code == ProblemCode::Text) return Q(p.Field(0));
    if (p.code == ProblemCode::Lines) {
        QStringList lines;
        // Each part is worded on its own and recursively, so nested Lines flatten into one
        // newline-joined text; an empty list gives an empty text.
        for (const Problem& line : p.lines) lines << DesktopMessageText(line);
        return lines.join(QLatin1Char('\n'));
    }
    // The groups are tried in this order and the first non-empty text wins; a code that none of
    // them words falls back to the fixed English wording.
    for (QString (*word)(const Problem&) : {LockText, StoreText, CaptureText, RunText}) {
        if (QString text = word(p); !text.isEmpty()) return text;
    }
    return Q(EnglishText(p));
}

// Plain texts pass to the target untranslated.
void DesktopMessages::Notify(const std::string& text, const std::string& caption) { target_.Notify(text, caption); }

void DesktopMessages::NotifyProblem(const Problem& problem, const std::string& caption) {
    // Only problems are worded here; the target receives a finished string.
    target_.Notify(DesktopMessageText(problem).toStdString(), caption);
}

bool DesktopMessages::AskYesNo(const std::string& text, const std::string& caption) {
    return target_.AskYesNo(text, caption);
}

}  // namespace ombrix
