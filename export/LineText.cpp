/*
 * Builds the tab-joined header and record lines in the caller's string, adding no line end; both
 * need the same column list, or names and values no longer line up.
 */
#include "LineText.h"

#include <string_view>

#include "Escaping.h"
#include "TField.h"
#include "TTable.h"
#include "ValueText.h"

void buildHeaderLine(TTable& table, const std::vector<std::int32_t>& columns, std::string& line) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line.push_back('\t');
        appendEscaped(line, table.Fields(columns[i]).FieldName());
    }
}

void buildRecordLine(TRecordFields& record, const std::vector<std::int32_t>& columns,
                     const ValueFormat& format, std::string& line, std::string_view nullText) {
    line.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Goes by the index, not by whether line is empty: a null first column with an empty
        // nullText still needs its tab before the second.
        if (i > 0) line.push_back('\t');
        const TField& field = record.Fields(columns[i]);
        // Comes before the type is looked at, so a null text field gives nullText unescaped.
        if (field.IsNull()) {
            line.append(nullText);
            continue;
        }
        const TFieldType type = field.DataType();
        if (type == ftString || type == ftMemo)
            appendEscaped(line, textFieldBytes(field));
        else
            appendValueText(line, field, format);
    }
}

bool isWritableNullText(std::string_view text) noexcept {
    return text.find_first_of("\t\r\n") == std::string_view::npos;
}
