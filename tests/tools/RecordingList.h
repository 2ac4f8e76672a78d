/*
 * Stores, under one mutex, the columns and rows a tool run writes through ResultList, and returns
 * them as copies. The run writes from its worker thread while the test reads on its own thread.
 * Columns must be inserted before rows, because each new row gets one empty cell per current
 * column.
 */
#pragma once
// A ResultList that keeps the table the runs build, for tests. Thread-safe, since runs
// write from their worker thread while a test reads.

#include <mutex>
#include <string>
#include <vector>

#include "tools/ToolRun.h"

namespace ombrix::testing {

class RecordingList final : public ResultList {
public:
    // Clears columns and rows together and counts the calls, so tests can see that a run always
    // starts with a cleared table.
    void DeleteAll() override {
        const std::lock_guard lock(mutex_);
        columns_.clear();
        rows_.clear();
        ++deleteAlls_;
    }
    void InsertColumn(int column, const std::string& title) override {
        const std::lock_guard lock(mutex_);
        columns_.insert(columns_.begin() + column, title);
    }
    void InsertRow(int row, const std::string& text) override {
        const std::lock_guard lock(mutex_);
        // The new row takes one cell per column inserted so far; with no columns yet, at(0) below
        // throws.
        rows_.insert(rows_.begin() + row, std::vector<std::string>(columns_.size()));
        rows_[static_cast<size_t>(row)].at(0) = text;
    }
    void SetCell(int row, int column, const std::string& text) override {
        const std::lock_guard lock(mutex_);
        // at() throws for a row or column that does not exist, so a bad write fails the test
        // loudly instead of writing past the end.
        rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) = text;
    }
    void AutoSize() override {
        const std::lock_guard lock(mutex_);
        ++autoSizes_;
    }

    std::vector<std::string> columns() const {
        const std::lock_guard lock(mutex_);
        return columns_;
    }
    // Returns a copy, so a caller can look through it while the run keeps writing.
    std::vector<std::vector<std::string>> rows() const {
        const std::lock_guard lock(mutex_);
        return rows_;
    }
    int deleteAlls() const {
        const std::lock_guard lock(mutex_);
        return deleteAlls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    int deleteAlls_ = 0;
    int autoSizes_ = 0;
};

}  // namespace ombrix::testing
