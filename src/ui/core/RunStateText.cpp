/*
 * Turns the store's unreachable state into a fixed English step-line note and a translated tooltip
 * line, both empty while the store is reachable, and builds the problem reported when the
 * statistics snapshot could not be saved.
 */
#include "ui/core/RunStateText.h"

#include <QCoreApplication>

namespace ombrix {

std::string StoreStateNote(const HostListSink::StoreState& store) {
    if (store.reachable) return {};
    // With 3 steps waiting and 2 steps dropped the note reads ", store unreachable since <time> (3
    // steps waiting in memory, 2 oldest dropped)"; a count of zero adds nothing.
    std::string note = ", store unreachable since " + store.since.Format(DateTime::kListFormat) + " (" +
                       std::to_string(store.waitingSteps) + " steps waiting in memory";
    if (store.droppedSteps > 0) note += ", " + std::to_string(store.droppedSteps) + " oldest dropped";
    if (store.droppedVisits > 0) note += ", " + std::to_string(store.droppedVisits) + " visit rows dropped";
    if (store.droppedViolations > 0) {
        note += ", " + std::to_string(store.droppedViolations) + " violation rows dropped";
    }
    return note + ")";
}

QString StoreStateText(const HostListSink::StoreState& s) {
    if (s.reachable) return {};
    QString text = QCoreApplication::translate("RunStateText", "저장소에 연결할 수 없음 (%1부터): 단계 %2개가 메모리에서 기다리는 중")
                       .arg(QString::fromStdString(s.since.Format(DateTime::kListFormat)))
                       .arg(static_cast<qulonglong>(s.waitingSteps));
    // Each dropped count is appended only when above zero, so with nothing dropped the text ends
    // after the waiting steps.
    if (s.droppedSteps > 0) text += QCoreApplication::translate("RunStateText", ", 오래된 단계 %1개 버림").arg(static_cast<qulonglong>(s.droppedSteps));
    if (s.droppedVisits > 0) text += QCoreApplication::translate("RunStateText", ", 방문 기록 %1개 버림").arg(static_cast<qulonglong>(s.droppedVisits));
    if (s.droppedViolations > 0) text += QCoreApplication::translate("RunStateText", ", 위반 기록 %1개 버림").arg(static_cast<qulonglong>(s.droppedViolations));
    return text;
}

Problem SnapshotLost(const std::string& reason) {
    return Problem(ProblemCode::SnapshotNotSaved, {}, Cause::Other, reason);
}

}  // namespace ombrix
