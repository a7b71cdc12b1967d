/*
 * Turns a column's declared type into a field type with size and precision, and tells whether a
 * CREATE TABLE text uses the AUTOINCREMENT keyword. columnTypeOf cuts out the leading word, looks
 * it up in kTypeWords, then lets readNumber move one shared position through the parentheses.
 * declaresAutoIncrement is a separate single pass that steps over quoted text and comments. No
 * state is kept between calls, and a malformed declaration raises no error: what cannot be read
 * keeps its default.
 */
#include "sqlite/DeclaredType.h"

#include <climits>
#include <string_view>
#include <utility>

#include "TextCompare.h"
#include "defences/SqlCharacters.h"

namespace {

using SqlCharacters::isAsciiWordChar;
using SqlCharacters::isBlank;
using SqlCharacters::isDigit;
using SqlCharacters::isWordChar;

// Words are compared whole, so each spelling needs its own row. The lookup runs on to the end of
// the table, so if a word were listed twice, the later row would win.
const std::pair<const char*, TFieldType> kTypeWords[] = {
    {"CHAR", ftString},       {"VARCHAR", ftString},     {"ALPHA", ftString},
    {"STRING", ftString},     {"SMALLINT", ftSmallint},  {"SHORT", ftSmallint},
    {"INTEGER", ftInteger},   {"INT", ftInteger},        {"LONG", ftInteger},
    {"WORD", ftWord},         {"BOOLEAN", ftBoolean},    {"BOOL", ftBoolean},
    {"LOGICAL", ftBoolean},   {"FLOAT", ftFloat},        {"DOUBLE", ftFloat},
    {"REAL", ftFloat},        {"NUMBER", ftFloat},       {"MONEY", ftCurrency},
    {"CURRENCY", ftCurrency}, {"DECIMAL", ftBCD},        {"NUMERIC", ftBCD},
    {"BCD", ftBCD},           {"DATE", ftDate},          {"TIME", ftTime},
    {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime}, {"BYTES", ftBytes},
    {"VARBYTES", ftVarBytes}, {"AUTOINC", ftAutoInc},    {"BLOB", ftBlob},
    {"BINARY", ftBlob},       {"TEXT", ftMemo},          {"MEMO", ftMemo},
    {"CLOB", ftMemo},         {"GRAPHIC", ftGraphic},    {"IMAGE", ftGraphic},
    {"FMTMEMO", ftFmtMemo},   {"OLE", ftNativeOle},      {"TYPEDBINARY", ftTypedBinary},
    {"BIGINT", ftLargeint},   {"LARGEINT", ftLargeint},  {"INT64", ftLargeint},
    {"GUID", ftGuid},         {"UUID", ftGuid},
};

// Reads a non-negative number at text[pos] after blanks; -1 when there is none.
int readNumber(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || !isDigit(text[pos])) return -1;
    long long value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        // Clamping after each digit keeps the next product well within long long, so a digit run
        // of any length ends as INT_MAX instead of overflowing.
        if (value > INT_MAX) value = INT_MAX;
        ++pos;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    return static_cast<int>(value);
}

}  // namespace

ColumnType columnTypeOf(const std::string& declaredType, bool autoIncrementKey) {
    ColumnType result;
    if (autoIncrementKey) {
        result.dataType = ftAutoInc;
        return result;
    }
    std::string_view text = declaredType;
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && isAsciiWordChar(text[end])) ++end;
    std::string_view word = text.substr(start, end - start);
    for (const auto& [name, type] : kTypeWords)
        if (equalIgnoringAsciiCase(word, name)) result.dataType = type;
    // The numbers of an unknown word are not read: FOO(20) keeps size 0.
    if (result.dataType == ftUnknown) return result;

    // Searching on from the word lets other words stand before the parenthesis: DOUBLE
    // PRECISION(10) is looked up as DOUBLE and still gets size 10.
    std::size_t open = text.find('(', end);
    if (open == std::string_view::npos) return result;
    std::size_t pos = open + 1;
    int first = readNumber(text, pos);
    int second = -1;
    if (first >= 0 && pos < text.size() && text[pos] == ',') {
        ++pos;
        second = readNumber(text, pos);
    }
    // Nothing is stored until the closing parenthesis is seen, so VARCHAR(MAX) or DECIMAL(1,2,3)
    // keeps its type with size and precision 0.
    if (first < 0 || pos >= text.size() || text[pos] != ')') return result;
    // DECIMAL(10,2) gives precision 10 and size 2, while FLOAT(10,2) gives size 10 and precision
    // 2. An absent second number is stored as 0, not as readNumber's -1.
    if (result.dataType == ftBCD) {
        result.precision = first;
        result.size = second < 0 ? 0 : second;
    } else {
        result.size = first;
        result.precision = second < 0 ? 0 : second;
    }
    return result;
}

bool declaresAutoIncrement(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != close) continue;
                // A doubled quote stands for itself inside the quotes.
                if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                    ++i;
                    continue;
                }
                break;
            }
            // Steps past the closing character. If the quote is never closed, i ends one beyond
            // the text, which simply ends the outer loop.
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) return false;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) return false;
            i += 2;
        } else if (isWordChar(c)) {
            std::size_t end = i;
            while (end < sql.size() && isWordChar(sql[end])) ++end;
            // The word is taken whole, so AUTOINCREMENTS does not match.
            if (equalIgnoringAsciiCase(sql.substr(i, end - i), "AUTOINCREMENT")) return true;
            i = end;
        } else {
            ++i;
        }
    }
    return false;
}
