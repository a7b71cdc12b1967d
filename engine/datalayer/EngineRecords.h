#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TRecords.h"
#include "datalayer/EngineField.h"
#include "datalayer/RowState.h"
#include "ground/StoredValue.h"
#include "ground/Wire.h"

// Records an engine table handed out (TTable::TakeRecords): the rest of one
// batch, which the table's thread has read through once, so that it knows
// the batch whole and where it ends, and which another thread reads again
// with fields of its own while the table reads on.
class EngineRecords : public TRecords {
public:
    // Records with fields like tableFields: first, row's current record,
    // then more records written in after, all pointing into bytes.
    EngineRecords(const std::vector<std::unique_ptr<EngineField>>& tableFields, const RowState& row,
                  std::span<const StoredValue> first, std::shared_ptr<const std::string> bytes,
                  std::string_view after, std::size_t more);

    // After the last record, Next raises error.
    void endWith(std::exception_ptr error) noexcept { error_ = std::move(error); }

    bool Eof() const override { return eof_; }
    void Next() override;
    TField& Fields(int position) override { return fieldAt(fields_, position); }

private:
    std::shared_ptr<const std::string> bytes_;
    WireDecoder after_;
    std::size_t more_;
    std::vector<StoredValue> values_;
    RowState row_;
    std::vector<std::unique_ptr<EngineField>> fields_;
    std::exception_ptr error_;
    bool eof_ = false;
};
