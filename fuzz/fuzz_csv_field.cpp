// The csv form's fields: a quoted field reads back as the text it was made
// of and ends no record, a field is quoted exactly when it must be, and a
// stored real's text reads back as the same double.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "CsvQuoting.h"
#include "StoredValueText.h"

namespace {

// The field's text as a reader of RFC 4180 takes it.
std::string unquoted(std::string_view field) {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') std::abort();
    std::string text;
    for (std::size_t at = 1; at + 1 < field.size(); ++at) {
        text += field[at];
        if (field[at] == '"') {
            if (field[at + 1] != '"') std::abort();
            ++at;
        }
    }
    return text;
}

void checkField(std::string_view text, std::string_view nullText) {
    std::string field;
    appendCsvField(field, text, nullText);
    const bool mustQuote =
        text.empty() || text == nullText || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (mustQuote ? unquoted(field) != text : field != text) std::abort();
    CsvRecordCounter counter;
    counter.add("a\r\n" + field + "\r\n");
    if (counter.lineEnds() != 2) std::abort();
}

void checkReal(double value) {
    if (!std::isfinite(value)) return;
    for (const TFieldType type : {ftFloat, ftBCD}) {
        std::string text;
        appendStoredValueText(text, type, {.kind = TStoredValue::Kind::Real, .real = value});
        if (type == ftBCD && text.find_first_of("eE") != std::string::npos) std::abort();
        double back = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        if (error != std::errc() || end != text.data() + text.size() || back != value) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t nullLength = data[0] % 4;
    if (size < 1 + nullLength) return 0;
    const std::string_view nullText(reinterpret_cast<const char*>(data) + 1, nullLength);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + nullLength,
                                size - 1 - nullLength);
    checkField(text, nullText);
    for (int type = ftUnknown; type <= ftGuid; ++type) {
        for (const auto kind : {TStoredValue::Kind::Text, TStoredValue::Kind::Blob}) {
            std::string written;
            appendStoredValueText(written, static_cast<TFieldType>(type),
                                  {.kind = kind, .bytes = text});
            checkField(written, nullText);
        }
    }
    if (text.size() >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, text.data(), sizeof value);
        checkReal(value);
    }
    return 0;
}
