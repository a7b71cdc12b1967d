#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineField.h"
#include "RowState.h"
#include "SqliteHandles.h"
#include "TTable.h"
#include "TableFile.h"

class EngineSession;

// A table object of the engine: the file <alias folder>/<TableName> of the
// alias named by DatabaseName, read through the session's connection.
class EngineTable : public TTable {
public:
    explicit EngineTable(EngineSession& session);
    // Closes the table when it is open; never raises.
    ~EngineTable() override;

protected:
    void readFieldDefs(TFieldDefs& defs) override;
    void openTable(TFieldDefs& defs) override;
    void closeTable() override;
    int recordCount() override;
    bool eof() const override;
    void next() override;
    int fieldCount() const override;
    TField& field(int position) override;

private:
    friend class EngineSession;

    // The session stops or goes away: every handle of the table is released
    // and the keys derived for it are forgotten.
    void release() noexcept;
    // The table closes: its handles are released.
    void releaseHandles() noexcept;
    void detachFromSession() noexcept;
    EngineSession& session() const;
    // Raises EDatabaseError when the session released the open table.
    void requireHandles() const;
    std::string tablePath();
    void step();

    EngineSession* session_;
    DerivedKeys keys_;
    // Declared before the statement: the statement must be finalized first.
    std::unique_ptr<TableFile> file_;
    SqliteStmt stmt_;
    RowState row_;
    std::vector<std::unique_ptr<EngineField>> fields_;
    bool eof_ = true;
    std::optional<int> recordCount_;
};
