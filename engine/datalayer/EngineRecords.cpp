/*
 * Replays the rest of one batch, possibly on another thread: each Next decodes the next stored row
 * from the shared bytes into values_, which the object's own fields read through row_.
 */
#include "datalayer/EngineRecords.h"

#include <utility>

EngineRecords::EngineRecords(const std::vector<std::unique_ptr<EngineField>>& tableFields,
                             const RowState& row, std::span<const StoredValue> first,
                             std::shared_ptr<const std::string> bytes, std::string_view after,
                             std::size_t more)
    : bytes_(std::move(bytes)),
      after_(after),
      more_(more),
      values_(first.begin(), first.end()),
      row_(row) {
    // The copied row_ still refers to the table's values, which the table overwrites as it reads
    // on, so it must point here instead.
    row_.values = values_;
    for (std::size_t column = 0; column < tableFields.size(); ++column)
        fields_.push_back(std::make_unique<EngineField>(tableFields[column]->FieldName(),
                                                        tableFields[column]->DataType(), row_,
                                                        static_cast<int>(column)));
}

void EngineRecords::Next() {
    if (eof_) return;
    if (more_ > 0) {
        --more_;
        // Each record follows its mark; the table's thread has read them
        // all as they are read here, so none raises MalformedWire now.
        after_.u8();
        readStoredRow(after_, values_);
        ++row_.record;
        return;
    }
    // Set before the throw, so the error is raised once and a further Next does nothing.
    eof_ = true;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}
