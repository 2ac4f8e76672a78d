/*
 * Deletes rows from the log tables through the store's recordsets, opening each table before use
 * and closing it after each pass. RunDbMaintenanceTables decodes DB_DeleteType and DB_DeleteParam
 * into an age rule and a count rule, applies them table by table and counts every Delete.
 * InitializeLogData asks first, then deletes every row of five tables, passing over single rows
 * that fail to delete.
 */
#include "engine/DbMaintenance.h"

#include <memory>

#include "common/Clock.h"
#include "common/MessageBox.h"
#include "common/Strings.h"
#include "engine/Sinks.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

constexpr int kNoticeMs = 2000;

}  // namespace

long RunDbMaintenanceTables(const Clock& clock, NoticeSink& notice) {
    CRecordset_TrafficStatistic statistic;
    CRecordset_TrafficPath path;
    CRecordset_ViolationLog violation;
    CRecordset_VisitSite visit;
    CRecordset_TrafficPath6 path6;
    CRecordset_VisitSite6 visit6;
    CRecordset* tables[] = {&statistic, &path, &violation, &visit, &path6, &visit6};
    for (CRecordset* t : tables) {
        if (!t->IsOpen()) t->Open();
    }
    bool noticeShown = false;
    long deleted = 0;
    // Both rules share this, so the timed notice appears at most once per run, just before the
    // first row goes, and not at all when nothing is deleted.
    auto beforeDelete = [&] {
        if (!noticeShown) {
            notice.ShowTimedNotice(LoadString(90), kNoticeMs);
            noticeShown = true;
        }
    };

    // Bit 16 of the type turns on the age rule and bit 1 the count rule. The parameter packs the
    // age in its low 16 bits and the row limit in its high 16, so 0x00640007 yields 7 and 100
    // before CleanupAgeDays and CleanupRowLimit convert them.
    const int32_t type = OperationOptions.DB_DeleteType;
    const uint32_t param = static_cast<uint32_t>(OperationOptions.DB_DeleteParam);
    const int ageDays = CleanupAgeDays(static_cast<int>(param & 0xFFFF));
    const int rowLimit = CleanupRowLimit(static_cast<int>(param >> 16));

    if ((type & 16) && ageDays > 0) {
        for (CRecordset* t : tables) {
            if (!t->IsOpen()) t->Open();
            // The cut-off is whole days before today, taken again for each table; every row with
            // an earlier BeginTime matches the filter.
            const DateTime cutOff(clock.NowDateTime().Days() - ageDays);
            t->m_strFilter = "[BeginTime] < " + cutOff.FilterLiteral();
            t->Requery();
            if (t->GetRecordCount() != 0) {
                t->MoveFirst();
                while (!t->IsEOF()) {
                    beforeDelete();
                    t->Delete();
                    ++deleted;
                    t->MoveNext();
                }
                t->Requery();
            }
            t->Close();
        }
    }

    if ((type & 1) && rowLimit > 0) {
        for (CRecordset* t : tables) {
            if (!t->IsOpen()) t->Open();
            t->m_strFilter.clear();
            t->Requery();
            if (t->GetRecordCount() == 0) {
                t->Close();
                continue;
            }
            long rows = 0;
            // The count comes from a full walk of the set. With 105 rows and a limit of 100, six
            // rows are then deleted from the front, leaving 99.
            for (t->MoveFirst(); !t->IsEOF(); t->MoveNext()) ++rows;
            if (rows > rowLimit) {
                beforeDelete();
                t->MoveFirst();
                // As designed, one row more than the excess goes: rowLimit - 1 remain.
                for (long i = 0; i < rows - rowLimit + 1 && !t->IsEOF(); ++i) {
                    t->Delete();
                    ++deleted;
                    t->MoveNext();
                }
                t->Requery();
            }
            t->Close();
        }
    }

    // Tables stay open here only when neither rule ran, since each rule closes every table it
    // visits.
    for (CRecordset* t : tables) {
        if (t->IsOpen()) t->Close();
    }
    return deleted;
}

bool InitializeLogData(MessageBoxAsker& messages) {
    if (!messages.AskYesNo(LoadString(48), LoadString(32))) return false;
    CRecordset_TrafficPath path;
    CRecordset_TrafficStatistic statistic;
    CRecordset_VisitSite visit;
    CRecordset_TrafficPath6 path6;
    CRecordset_VisitSite6 visit6;
    for (CRecordset* t :
         std::initializer_list<CRecordset*>{&path, &statistic, &visit, &path6, &visit6}) {
        if (!t->IsOpen()) t->Open();
        t->m_strFilter.clear();
        t->Requery();
        if (t->GetRecordCount() != 0) {
            while (!t->IsEOF()) {
                try {
                    t->Delete();
                } catch (const StoreError&) {
                    // As designed: the row stays and the walk goes on.
                }
                t->MoveNext();
            }
        }
        t->Requery();
        t->Close();
    }
    // This is reached only when no other store error was thrown, so the message follows a full
    // pass over all five tables.
    messages.Notify(LoadString(82), LoadString(31));
    return true;
}

}  // namespace ombrix
