/*
 * Builds the lines of a comma-separated export, one from field names and one per record, in
 * strings the caller owns and may reuse. Neither function adds a line end. Both join fields in the
 * order of columns and leave quoting to appendCsvField.
 */
#include "CsvLineText.h"

#include "CsvQuoting.h"
#include "StoredValueText.h"
#include "TField.h"
#include "TTable.h"

void buildCsvHeaderLine(TTable& table, const std::vector<std::int32_t>& columns,
                        std::string_view nullText, std::string& line) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back(',');
        appendCsvField(line, table.Fields(columns[i]).FieldName(), nullText);
    }
}

void buildCsvRecordLine(TRecordFields& record, const std::vector<std::int32_t>& columns,
                        std::string_view nullText, std::string& line, std::string& scratch) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back(',');
        const TField& field = record.Fields(columns[i]);
        const TStoredValue value = field.AsStored();
        // Nulls bypass appendCsvField, which would quote any text equal to nullText; unquoted,
        // they stay distinct from such a value.
        if (value.kind == TStoredValue::Kind::Null) {
            line.append(nullText);
            continue;
        }
        scratch.clear();
        appendStoredValueText(scratch, field.DataType(), value);
        appendCsvField(line, scratch, nullText);
    }
}
