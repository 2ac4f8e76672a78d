#pragma once
// ReaderLoan: a reader of the program's store (store/StoreReader.h) borrowed for one load
// of a window's rows. Borrow opens the window's table objects on it, Return closes them
// and gives the reader back, so that a window left open holds no reader session and its
// reads never queue behind the step's writes on the writer's session.
//
//     history::ReaderLoan loan;
//     visits_.m_strFilter = ...;      // set before Borrow: opening runs the query
//     loan.Borrow({&visits_});        // StoreError: the store's, or all readers lent
//     for (; !visits_.IsEOF(); visits_.MoveNext()) ...;
//     // the destructor (or Return) closes visits_ and returns the reader
//
// The tables must exist (the windows' CHistoryQueries::Open, or the engine, made them).
// Thread: the UI thread; the table objects must outlive the loan or be returned first.

#include <initializer_list>
#include <memory>
#include <vector>

#include "store/Recordset.h"
#include "store/StoreBackend.h"
#include "store/StoreReader.h"

namespace ombrix::history {

class ReaderLoan {
public:
    ReaderLoan() = default;
    ~ReaderLoan() { Return(); }
    ReaderLoan(const ReaderLoan&) = delete;
    ReaderLoan& operator=(const ReaderLoan&) = delete;

    // Returns any earlier loan, borrows a reader (waiting up to kReaderWait when all are
    // lent) and opens `tables` on it with their current filters. On a StoreError nothing
    // stays open or borrowed.
    void Borrow(std::initializer_list<CRecordset*> tables) {
        Return();
        reader_ = OpenStoreReader(DefaultStore());
        try {
            for (CRecordset* table : tables) {
                table->Open(*reader_);
                tables_.push_back(table);
            }
        } catch (...) {
            Return();
            throw;
        }
    }

    // Closes the tables opened by Borrow and gives the reader back. Safe when not held.
    void Return() {
        for (CRecordset* table : tables_) table->Close();
        tables_.clear();
        reader_.reset();
    }

    bool Held() const { return reader_ != nullptr; }

private:
    std::unique_ptr<StoreReader> reader_;
    std::vector<CRecordset*> tables_;
};

}  // namespace ombrix::history
