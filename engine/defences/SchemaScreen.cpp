#include "defences/SchemaScreen.h"

#include <string>

#include "TextCompare.h"
#include "defences/SqlCharacters.h"

namespace {

using SqlCharacters::isBlank;
using SqlCharacters::isNameChar;
using SqlCharacters::isWordChar;

// Skips blanks and SQL comments from position at.
std::size_t skipSpace(std::string_view sql, std::size_t at) {
    while (at < sql.size()) {
        if (isBlank(sql[at])) {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            // A line comment with no newline, or a block comment never closed, runs to the end of
            // the text.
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

// Gives an empty word, with at on the character that stopped it, when no word character comes
// next; an empty word matches no keyword, so callers need no separate test for the end.
std::string_view nextWord(std::string_view sql, std::size_t& at) {
    at = skipSpace(sql, at);
    std::size_t start = at;
    while (at < sql.size() && isWordChar(sql[at])) ++at;
    return sql.substr(start, at - start);
}

// Skips one name (bare, or quoted in any of SQLite's four ways) at at;
// false when there is none.
bool skipName(std::string_view sql, std::size_t& at) {
    at = skipSpace(sql, at);
    if (at >= sql.size()) return false;
    char open = sql[at];
    if (open == '"' || open == '`' || open == '\'' || open == '[') {
        char close = open == '[' ? ']' : open;
        for (std::size_t i = at + 1; i < sql.size(); ++i) {
            if (sql[i] != close) continue;
            // A doubled quote stands for itself; brackets have no escape.
            if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                // Steps over both quotes of a pair, so "a""b" is one name and not two.
                ++i;
                continue;
            }
            at = i + 1;
            return true;
        }
        // A quote never closed is no name.
        return false;
    }
    std::size_t start = at;
    while (at < sql.size() && isNameChar(sql[at])) ++at;
    return at > start;
}

// Skips "CREATE [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] name[.name]" and the
// blanks after it from at; false when sql does not start so. name receives
// the table's name as written (the last part, quotes and all).
bool skipToTableBody(std::string_view sql, std::size_t& at, std::string_view* name = nullptr) {
    if (!equalIgnoringAsciiCase(nextWord(sql, at), "CREATE")) return false;
    std::string_view word = nextWord(sql, at);
    if (equalIgnoringAsciiCase(word, "TEMP") || equalIgnoringAsciiCase(word, "TEMPORARY"))
        word = nextWord(sql, at);
    if (!equalIgnoringAsciiCase(word, "TABLE")) return false;
    // Testing for IF NOT EXISTS moves at even when it fails, since an ordinary table name is read
    // as a word too. Going back to this place lets the name be read again, also for a table called
    // if.
    std::size_t afterTable = at;
    if (equalIgnoringAsciiCase(nextWord(sql, at), "IF") &&
        equalIgnoringAsciiCase(nextWord(sql, at), "NOT") &&
        equalIgnoringAsciiCase(nextWord(sql, at), "EXISTS")) {
        afterTable = at;
    }
    at = afterTable;
    std::size_t nameStart = skipSpace(sql, at);
    if (!skipName(sql, at)) return false;
    std::size_t nameEnd = at;
    at = skipSpace(sql, at);
    if (at < sql.size() && sql[at] == '.') {
        // What came before the point was the schema's name; the name handed back starts anew after
        // it.
        nameStart = skipSpace(sql, ++at);
        if (!skipName(sql, at)) return false;
        nameEnd = at;
    }
    if (name != nullptr) *name = sql.substr(nameStart, nameEnd - nameStart);
    at = skipSpace(sql, at);
    return true;
}

// A name as written, its quotes taken off as SQLite takes them off: a doubled
// quote inside stands for one; brackets have no escape.
std::string unquotedName(std::string_view written) {
    if (written.empty()) return {};
    const char open = written.front();
    if (open != '"' && open != '`' && open != '\'' && open != '[') return std::string(written);
    const char close = open == '[' ? ']' : open;
    std::string name;
    // The bounds leave out the outer quotes. For "a""b" the loop takes a, then one quote while
    // skipping its twin, then b, giving a"b.
    for (std::size_t i = 1; i + 1 < written.size(); ++i) {
        name += written[i];
        if (close != ']' && written[i] == close) ++i;
    }
    return name;
}

}  // namespace

namespace SchemaScreen {

bool declaresVirtualTable(std::string_view sql) {
    std::size_t at = 0;
    return equalIgnoringAsciiCase(nextWord(sql, at), "CREATE") &&
           equalIgnoringAsciiCase(nextWord(sql, at), "VIRTUAL");
}

EntryVerdict judgeSchemaEntry(std::string_view sql) {
    std::size_t at = skipSpace(sql, 0);
    // An entry with no SQL, or only blanks and comments, has nothing to judge.
    if (at == sql.size()) return EntryVerdict::Sound;
    if (!equalIgnoringAsciiCase(nextWord(sql, at), "CREATE")) return EntryVerdict::Unknown;
    std::string_view word = nextWord(sql, at);
    if (equalIgnoringAsciiCase(word, "TEMP") || equalIgnoringAsciiCase(word, "TEMPORARY"))
        word = nextWord(sql, at);
    if (!equalIgnoringAsciiCase(word, "TABLE")) {
        // Only the kind is looked at for these, not the rest of the statement; UNIQUE stands for
        // CREATE UNIQUE INDEX.
        for (std::string_view kind : {"INDEX", "UNIQUE", "VIEW", "TRIGGER", "VIRTUAL"})
            if (equalIgnoringAsciiCase(word, kind)) return EntryVerdict::Sound;
        return EntryVerdict::Unknown;
    }
    // Starts over, because skipToTableBody reads the head from CREATE on.
    at = 0;
    if (!skipToTableBody(sql, at)) return EntryVerdict::Unknown;
    if (at < sql.size() && sql[at] == '(') return EntryVerdict::Sound;
    // SQLite records a table made by CREATE TABLE ... AS with its columns written out, so a schema
    // entry does not normally hold AS here.
    return equalIgnoringAsciiCase(nextWord(sql, at), "AS") ? EntryVerdict::Faulting
                                                           : EntryVerdict::Unknown;
}

bool declaresPlainTable(std::string_view sql) {
    std::size_t at = 0;
    return skipToTableBody(sql, at) && at < sql.size() && sql[at] == '(';
}

// Looks no further than the name, so unlike declaresPlainTable it also answers for a table
// declared with AS.
std::optional<std::string> declaredTableName(std::string_view sql) {
    std::size_t at = 0;
    std::string_view written;
    if (!skipToTableBody(sql, at, &written)) return std::nullopt;
    return unquotedName(written);
}

std::optional<std::string_view> createdEntryType(std::string_view sql) {
    std::size_t at = 0;
    if (!equalIgnoringAsciiCase(nextWord(sql, at), "CREATE")) return std::nullopt;
    std::string_view word = nextWord(sql, at);
    if (equalIgnoringAsciiCase(word, "TEMP") || equalIgnoringAsciiCase(word, "TEMPORARY"))
        word = nextWord(sql, at);
    // A word that stands before one kind only.
    using Type = std::optional<std::string_view>;
    if (equalIgnoringAsciiCase(word, "VIRTUAL"))
        return equalIgnoringAsciiCase(nextWord(sql, at), "TABLE") ? Type("table") : std::nullopt;
    if (equalIgnoringAsciiCase(word, "UNIQUE"))
        return equalIgnoringAsciiCase(nextWord(sql, at), "INDEX") ? Type("index") : std::nullopt;
    for (std::string_view type : {"table", "index", "view", "trigger"})
        if (equalIgnoringAsciiCase(word, type)) return type;
    return std::nullopt;
}

bool entryTypeAgrees(std::string_view type, std::string_view sql) {
    if (const std::optional<std::string_view> created = createdEntryType(sql))
        return equalIgnoringAsciiCase(type, *created);
    // An entry without a statement SQLite builds from (an index made for a
    // table's own key, say) may hold any type but that of a table.
    for (std::string_view known : {"index", "view", "trigger"})
        if (equalIgnoringAsciiCase(type, known)) return true;
    return false;
}

// docs_content belongs to docs, and so does any other name with an underscore right after the
// owner's. The length test comes first so that name[owner.size()] exists.
bool isShadowTableOf(std::string_view name, std::string_view owner) {
    return name.size() > owner.size() && name[owner.size()] == '_' &&
           equalIgnoringAsciiCase(name.substr(0, owner.size()), owner);
}

// True when each "sz=" followed by a digit gives a whole number from 2 to 2147483647, the largest
// 32-bit signed integer. Text without such a figure passes; "sz=1" and "sz=12x" do not.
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
        // Leading zeros are gone by now, so more than ten digits is surely too large; ten or fewer
        // cannot overflow value.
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
