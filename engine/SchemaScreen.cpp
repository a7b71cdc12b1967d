/*
 * Judges schema text, table names and statistics as plain strings, without calling SQLite and
 * without keeping any state. Statements are read word by word from a position that moves forward
 * with each word, blanks and comments being skipped in between. The checks do not depend on one
 * another.
 */
#include "SchemaScreen.h"

#include "TextCompare.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Skips blanks and SQL comments from position at.
std::size_t skipSpace(std::string_view sql, std::size_t at) {
    while (at < sql.size()) {
        if (isBlank(sql[at])) {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(at, 2) == "/*") {
            std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

std::string_view nextWord(std::string_view sql, std::size_t& at) {
    at = skipSpace(sql, at);
    std::size_t start = at;
    while (at < sql.size() && isWordChar(sql[at])) ++at;
    // Empty at the end of the text or before a character such as a quote; at then stays there.
    return sql.substr(start, at - start);
}

}  // namespace

namespace SchemaScreen {

bool declaresVirtualTable(std::string_view sql) {
    std::size_t at = 0;
    // The order counts: the first call moves at past CREATE, so the second reads the word after
    // it.
    return equalIgnoringAsciiCase(nextWord(sql, at), "CREATE") &&
           equalIgnoringAsciiCase(nextWord(sql, at), "VIRTUAL");
}

bool isShadowTableOf(std::string_view name, std::string_view owner) {
    // The size test comes first and keeps the index in range. "docs_data" belongs to "docs";
    // "docs" itself does not.
    return name.size() > owner.size() && name[owner.size()] == '_' &&
           equalIgnoringAsciiCase(name.substr(0, owner.size()), owner);
}

bool statisticsAreSafe(std::string_view stat) {
    for (std::size_t at = stat.find("sz="); at != std::string_view::npos;
         at = stat.find("sz=", at + 3)) {
        std::size_t start = at + 3;
        std::size_t end = start;
        while (end < stat.size() && stat[end] != ' ') ++end;
        std::string_view figure = stat.substr(start, end - start);
        // SQLite takes a figure only when a digit follows "sz=".
        if (figure.empty() || figure[0] < '0' || figure[0] > '9') continue;
        while (figure.size() > 1 && figure[0] == '0') figure.remove_prefix(1);
        // Ten digits are enough for 2147483647, and the cap keeps value from overflowing below.
        if (figure.size() > 10) return false;
        long long value = 0;
        for (char c : figure) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value < 2 || value > 2147483647) return false;
    }
    return true;
}

}  // namespace SchemaScreen
