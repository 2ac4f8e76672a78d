/*
 * Describes the tray popup as a flat list of entries and turns that list into a QMenu.
 * TrayMenuEntries holds the fixed order, texts, command ids and pictures, and only the first item
 * changes with whether monitoring is active. In the list, SubmenuBegin and SubmenuEnd markers
 * bracket the items of a submenu. BuildTrayMenu walks the list once, keeps track of the menu it is
 * currently filling and tags every action with its command id.
 */
#include "ui/shell/TrayMenu.h"

#include <QCoreApplication>
#include <QMenu>


namespace ombrix {
namespace {

// Builds an entry that carries a command. Items without a picture get no icon.
TrayMenuEntry Item(int id, const QString& text, std::optional<Picture> image = std::nullopt) {
    return {TrayMenuEntry::Item, id, text, image};
}
// Separator and SubmenuEnd entries carry id 0 and empty text. BuildTrayMenu does not read either
// field for them.
TrayMenuEntry Separator() { return {TrayMenuEntry::Separator, 0, {}, std::nullopt}; }
TrayMenuEntry Submenu(const QString& text) { return {TrayMenuEntry::SubmenuBegin, 0, text, std::nullopt}; }
TrayMenuEntry SubmenuEnd() { return {TrayMenuEntry::SubmenuEnd, 0, {}, std::nullopt}; }

}  // namespace

// Called each time the menu opens, so that the first item reads stop or start, with the matching
// picture, to suit the current state.
std::vector<TrayMenuEntry> TrayMenuEntries(bool monitoringActive) {
    using namespace command;
    return {
        Item(kStartStop,
             monitoringActive ? QCoreApplication::translate("TrayMenu", "모니터링 정지\t(&S)")
                              : QCoreApplication::translate("TrayMenu", "모니터링 시작\t(&S)"),
             monitoringActive ? Picture::MenuStop : Picture::MenuStart),
        Separator(),
        Item(kMonitorView, QCoreApplication::translate("TrayMenu", "현재 트래픽 모니터 뷰\t(T)"), Picture::MenuMonitor),
        Item(kDetailView, QCoreApplication::translate("TrayMenu", "세부 트래픽 정보 뷰\t(D)"), Picture::MenuDetail),
        Item(kStatusBar, QCoreApplication::translate("TrayMenu", "트래픽 상태 표시 바\t(R)"), Picture::MenuStatusBar),
        Separator(),
        Submenu(QCoreApplication::translate("TrayMenu", "트래픽 로그 데이터 목록\t(L)")),
        Item(kExternalIpList, QCoreApplication::translate("TrayMenu", "패킷별 외부 IP 목록\t(&T)")),
        Item(kVisitedSites, QCoreApplication::translate("TrayMenu", "방문 사이트 목록\t(K)")),
        Item(kViolationList, QCoreApplication::translate("TrayMenu", "누적 정책 위반 IP 목록\t(&V)")),
        Item(kStatisticsView, QCoreApplication::translate("TrayMenu", "트래픽 로그 통계 뷰\t(V)")),
        SubmenuEnd(),
        Separator(),
        Item(kNetworkTools, QCoreApplication::translate("TrayMenu", "네트워크 검사 도구\t(U)"), Picture::MenuTools),
        Item(kNetworkInfo, QCoreApplication::translate("TrayMenu", "네트워크 설정 정보\t(C)"), Picture::MenuNetInfo),
        Submenu(QCoreApplication::translate("TrayMenu", "환경 설정\t(O)")),
        Item(kOperationInfo, QCoreApplication::translate("TrayMenu", "모니터링 운영 정보 설정\t(&D)")),
        Item(kMonitorPolicy, QCoreApplication::translate("TrayMenu", "모니터링 감시 정책 설정\t(&P)")),
        Item(kIpInfo, QCoreApplication::translate("TrayMenu", "각 IP별 추가 정보 설정\t(&E)")),
        Item(kDbPolicy, QCoreApplication::translate("TrayMenu", "DB 관리 정책 설정\t(B)")),
        SubmenuEnd(),
        Separator(),
        Item(kHelp, QCoreApplication::translate("TrayMenu", "도움말\t(&H)")),
        Separator(),
        Item(kAbout, QCoreApplication::translate("TrayMenu", "Ombrix Viewer에 대하여...\t(&A)")),
        Item(kExit, QCoreApplication::translate("TrayMenu", "종료\t(X)"), Picture::MenuExit),
    };
}

QMenu* BuildTrayMenu(const std::vector<TrayMenuEntry>& entries, QWidget* parent) {
    auto* root = new QMenu(parent);
    root->setObjectName("TrayMenu");
    // The menu that the next items go into. It starts at the root.
    QMenu* current = root;
    for (const TrayMenuEntry& e : entries) {
        switch (e.kind) {
            case TrayMenuEntry::Item: {
                QAction* action = current->addAction(e.text);
                action->setData(e.id);
                // For example, kStartStop becomes the object name "command32785". The id stored as
                // data is what a click handler reads back.
                action->setObjectName(QStringLiteral("command%1").arg(e.id));
                if (e.image) action->setIcon(PictureIcon(*e.image));
                break;
            }
            case TrayMenuEntry::Separator: current->addSeparator(); break;
            case TrayMenuEntry::SubmenuBegin:
                // The new submenu belongs to the menu that holds it, and the following items go
                // into it.
                current = current->addMenu(e.text);
                // The submenu is named after its text up to the tab. For example, "환경 설정\t(O)"
                // gives "환경 설정".
                current->setObjectName(e.text.section(QLatin1Char('\t'), 0, 0));
                break;
            // The end marker always returns to the root, not to the enclosing menu, so the list
            // only round-trips submenus one level deep.
            case TrayMenuEntry::SubmenuEnd: current = root; break;
        }
    }
    // The root has `parent` as its Qt parent, so it is also deleted with that widget.
    return root;
}

}  // namespace ombrix
