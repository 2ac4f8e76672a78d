#include "ui/core/DesktopMessages.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <vector>

namespace ombrix {
namespace {

QString Tr(const char* text) { return QCoreApplication::translate("DesktopMessages", text); }

// The reasons the store and the lock give for a file they cannot use.
QString Reason(const QString& reason) {
    const QString r = reason.trimmed().remove(QRegularExpression(QStringLiteral("\\.$")));
    if (r == QLatin1String("no permission")) return Tr("권한이 없습니다");
    if (r == QLatin1String("the file system is read-only")) return Tr("읽기 전용 파일 시스템입니다");
    if (r == QLatin1String("disk full")) return Tr("디스크가 가득 찼습니다");
    return r;  // the system's own text
}

struct Pattern {
    QRegularExpression match;
    std::function<QString(const QRegularExpressionMatch&)> text;
};

const std::vector<Pattern>& Patterns() {
    using M = QRegularExpressionMatch;
    static const std::vector<Pattern> patterns = {
        {QRegularExpression(QStringLiteral(
             "^another copy of ombrixview \\(process (\\d+)(?: on (.+))?\\) is already using (the database in )?(.+); "
             "only one may run on it\\.$")),
         [](const M& m) {
             const QString who = m.captured(2).isEmpty()
                                     ? Tr("프로세스 %1").arg(m.captured(1))
                                     : Tr("%2 컴퓨터의 프로세스 %1").arg(m.captured(1), m.captured(2));
             const QString what = m.captured(3).isEmpty() ? Tr("데이터베이스 %1").arg(m.captured(4))
                                                          : Tr("%1 폴더의 데이터베이스").arg(m.captured(4));
             return Tr("다른 Ombrix Viewer(%1)가 이미 %2을(를) 사용하고 있습니다. "
                       "한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.")
                 .arg(who, what);
         }},
        {QRegularExpression(QStringLiteral(
             "^another program is already using (the database in )?(.+); only one may run on it\\.$")),
         [](const M& m) {
             const QString what = m.captured(1).isEmpty() ? Tr("데이터베이스 %1").arg(m.captured(2))
                                                          : Tr("%1 폴더의 데이터베이스").arg(m.captured(2));
             return Tr("다른 프로그램이 이미 %1을(를) 사용하고 있습니다. "
                       "한 데이터베이스에는 하나의 프로그램만 실행할 수 있습니다.")
                 .arg(what);
         }},
        {QRegularExpression(QStringLiteral("^cannot lock the database in (.+): (.+)$")),
         [](const M& m) {
             return Tr("%1 폴더의 데이터베이스를 잠글 수 없습니다: %2").arg(m.captured(1), Reason(m.captured(2)));
         }},
        {QRegularExpression(QStringLiteral("^cannot open the database (.+) in (.+) for writing: (.+)$")),
         [](const M& m) {
             return Tr("%1 폴더의 데이터베이스 %2을(를) 쓰기 위해 열 수 없습니다: %3")
                 .arg(m.captured(2), m.captured(1), Reason(m.captured(3)));
         }},
        {QRegularExpression(QStringLiteral(
             "^cannot write in the database folder (.+): (.+) \\(the database needs to keep its journal beside (.+)\\)$")),
         [](const M& m) {
             return Tr("데이터베이스 폴더 %1에 쓸 수 없습니다: %2 (데이터베이스 %3의 기록 파일을 그 옆에 두어야 합니다)")
                 .arg(m.captured(1), Reason(m.captured(2)), m.captured(3));
         }},
        {QRegularExpression(QStringLiteral("^cannot create the database in (.+): (.+)$")),
         [](const M& m) {
             return Tr("%1 폴더에 데이터베이스를 만들 수 없습니다: %2").arg(m.captured(1), Reason(m.captured(2)));
         }},
        {QRegularExpression(QStringLiteral("^(.+): the database file cannot be opened: (.+)$")),
         [](const M& m) {
             return Tr("데이터베이스 파일 %1을(를) 열 수 없습니다: %2").arg(m.captured(1), Reason(m.captured(2)));
         }},
        {QRegularExpression(QStringLiteral("^(.+): the database file is read-only; the program needs to write to it\\.$")),
         [](const M& m) {
             return Tr("데이터베이스 파일 %1이(가) 읽기 전용입니다. 프로그램은 이 파일에 기록해야 합니다.")
                 .arg(m.captured(1));
         }},
        // A step, a visit step or a clean-up whose rows could not be written.
        {QRegularExpression(QStringLiteral("^(.+?): (?:.*disk full|.*database or disk is full).*$")),
         [](const M& m) {
             return Tr("디스크가 가득 차서 데이터베이스 %1에 기록할 수 없습니다. 이번 작업의 자료는 저장되지 않았습니다.")
                 .arg(m.captured(1));
         }},
        {QRegularExpression(QStringLiteral("^(.+?): .*(?:readonly database|read-only|no permission).*$")),
         [](const M& m) {
             return Tr("데이터베이스 %1에 기록할 권한이 없습니다. 이번 작업의 자료는 저장되지 않았습니다.")
                 .arg(m.captured(1));
         }},
        {QRegularExpression(QStringLiteral("^(.+?): (?:the database cannot be written|adding a row failed|"
                                           "changing a row failed|deleting a row failed|deleting rows failed): (.+)$")),
         [](const M& m) {
             return Tr("데이터베이스 %1에 기록할 수 없습니다: %2. 이번 작업의 자료는 저장되지 않았습니다.")
                 .arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^(.+?): query failed: (.+)$")),
         [](const M& m) {
             return Tr("데이터베이스 %1을(를) 읽을 수 없습니다: %2").arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^유효한 값이 아닙니다\\. \\(stored range \\[IpRange_begin\\] '(.*)', \\[IpRange_end\\] '(.*)'\\)$")),
         [](const M& m) {
             return Tr("유효한 값이 아닙니다. (저장된 감시 범위: 시작 '%1', 끝 '%2') "
                       "\"모니터링 운영 정보 설정\"에서 범위를 다시 입력하거나 --range로 지정하여 주십시요.")
                 .arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^The capture file (.+) cannot be read\\.$")),
         [](const M& m) { return Tr("캡처 파일 %1을(를) 읽을 수 없습니다.").arg(m.captured(1)); }},
        {QRegularExpression(QStringLiteral("^The capture file (.+) cannot be replayed\\.$")),
         [](const M& m) { return Tr("캡처 파일 %1을(를) 재생할 수 없습니다.").arg(m.captured(1)); }},
        {QRegularExpression(QStringLiteral("^The capture file (.+) could not be read to its end: (.+)\\. The frames before it were counted\\.$")),
         [](const M& m) {
             return Tr("캡처 파일 %1이(가) 손상되어 끝까지 읽을 수 없습니다: %2. 그 앞의 프레임은 집계되었습니다.")
                 .arg(m.captured(1), m.captured(2));
         }},
        {QRegularExpression(QStringLiteral("^The capture library cannot use the live interfaces\\.$")),
         [](const M&) { return Tr("캡처 라이브러리가 네트워크 인터페이스에서 캡처할 수 없습니다."); }},
        {QRegularExpression(QStringLiteral(
             "^Capturing on \"(.+)\" needs the (.+?) capabilit(?:y|ies), .* sudo setcap (\\S+) (.+)$")),
         [](const M& m) {
             return Tr("\"%1\"에서 캡처하려면 %2 권한이 필요하지만 이 프로세스에는 없습니다. root로 "
                       "실행하거나, 다음 명령으로 프로그램에 권한을 한 번 부여하여 주십시요: sudo setcap %3 %4")
                 .arg(m.captured(1), m.captured(2).replace(QLatin1String(" and "), QLatin1String("와 ")),
                      m.captured(3), m.captured(4));
         }},
        {QRegularExpression(QStringLiteral("^ICMP probes need root or CAP_NET_RAW")),
         [](const M&) {
             return Tr("ICMP 검사에는 root 또는 CAP_NET_RAW 권한(raw 소켓), 또는 net.ipv4.ping_group_range가 "
                       "허용하는 그룹(ICMP 데이터그램 소켓)이 필요합니다.");
         }},
        {QRegularExpression(QStringLiteral("^No monitored range is known: give one with --range BEGIN-END\\.$")),
         [](const M&) {
             return Tr("감시할 IP 범위를 알 수 없습니다. --range 시작-끝으로 지정하여 주십시요.");
         }},
        {QRegularExpression(QStringLiteral("^(\\d+) steps? of this run could not store their rows")),
         [](const M& m) {
             return Tr("이번 실행의 %1개 단계가 자료를 저장하지 못했습니다. 데이터베이스에는 실행의 일부만 있습니다.")
                 .arg(m.captured(1));
         }},
    };
    return patterns;
}

}  // namespace

QString DesktopMessageText(const std::string& text) {
    // Some messages are several sentences, one a line, each from its own place.
    QStringList lines = QString::fromStdString(text).trimmed().split(QLatin1Char('\n'));
    for (QString& line : lines) {
        for (const Pattern& p : Patterns()) {
            const QRegularExpressionMatch m = p.match.match(line.trimmed());
            if (m.hasMatch()) {
                line = p.text(m);
                break;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void DesktopMessages::Notify(const std::string& text, const std::string& caption) {
    target_.Notify(DesktopMessageText(text).toStdString(), caption);
}

bool DesktopMessages::AskYesNo(const std::string& text, const std::string& caption) {
    return target_.AskYesNo(DesktopMessageText(text).toStdString(), caption);
}

}  // namespace ombrix
