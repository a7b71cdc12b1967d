#include "ValueText.h"

#include "TField.h"

// Placeholder until the value text of every type is in: integers and bytes.
std::string_view valueText(const TField& field, const FormatSettings&, std::string& scratch) {
    if (field.IsNull()) return {};
    switch (field.DataType()) {
        case ftString:
        case ftMemo:
            return field.AsBytes();
        default:
            scratch = std::to_string(field.AsInteger());
            return scratch;
    }
}
