#include "datalayer/EngineConfig.h"

#include <fcntl.h>
#include <ini.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "TextCompare.h"
#include "ground/EngineErrors.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

// Raises the malformed-configuration error naming the line by its number;
// never its text, which may hold a password hash.
[[noreturn]] void raiseMalformed(int lineNumber) {
    raiseInitError(EngineErrorCode::ConfigMalformed,
                   {contextEntry("Line", std::to_string(lineNumber))});
}

// A configuration is a few lines; a larger file is refused before it is
// read whole, so that a path naming a huge file costs no memory.
constexpr std::size_t kLargestConfig = std::size_t{1} << 20;

[[noreturn]] void raiseTooLarge(const std::string& path) {
    raiseInitError(
        EngineErrorCode::ConfigUnreadable,
        {textEntry("the configuration is larger than 1 MiB"), contextEntry("File", path)});
}

// The whole file, or nullopt when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path) {
    // Opening a FIFO without O_NONBLOCK waits for a writer that may never
    // come; O_NONBLOCK changes nothing for the regular file read below.
    FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseInitError(EngineErrorCode::ConfigUnreadable);
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        raiseInitError(EngineErrorCode::ConfigUnreadable);
    if (static_cast<std::uint64_t>(info.st_size) > kLargestConfig) raiseTooLarge(path);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(file.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            raiseInitError(EngineErrorCode::ConfigUnreadable);
        }
        if (count == 0) break;
        // The file may have grown since, or its size may say nothing (/proc).
        if (text.size() + static_cast<std::size_t>(count) > kLargestConfig) raiseTooLarge(path);
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // The parser reads each line as a C string: a NUL inside would silently cut it.
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        raiseMalformed(static_cast<int>(std::count(text.begin(), text.begin() + nul, '\n')) + 1);
    return text;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// True for a line the parser would take as the continuation of the entry
// above (or, after a section line, as an entry of its own): one that begins
// with a blank and is neither blank nor a comment. Either reading depends on
// the line before it, so such a line is refused wherever it stands.
bool isIndentedEntry(std::string_view line) {
    if (line.empty() || !isBlank(line.front())) return false;
    std::size_t first = 0;
    while (first < line.size() && (isBlank(line[first]) || line[first] == '\n')) ++first;
    return first < line.size() && line[first] != ';' && line[first] != '#';
}

// Hands the parser one line at a time, counting them as the parser does, and
// keeps what the entry handler needs to take each line whole.
// The parser cuts a line longer than its buffer and reads the rest as a line
// of its own, which would cut a value short or turn the tail of a long
// comment into an entry: a long comment is cut here instead, and any other
// long line stops the reading at its number. So do an indented entry and a
// section line with text after its closing bracket, which the parser would
// take only in part.
struct LineReader {
    std::string_view rest;
    int lineNumber = 0;
    int refusedLine = 0;
    // The line last handed to the parser, as the file holds it.
    std::string_view current = {};
    // The name between the brackets of the last section line, and its number.
    std::string_view sectionName = {};
    int sectionLine = 0;
};

// The line without a byte-order mark on the first line and without the
// blanks before its first character.
std::string_view lineStart(std::string_view line, int lineNumber) {
    if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    while (!line.empty() && (isBlank(line.front()) || line.front() == '\n')) line.remove_prefix(1);
    return line;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// Notes a section line's name; false when text other than blanks follows its
// closing bracket, which the parser would drop without a word. A line
// without a closing bracket is left to the parser, which refuses it.
bool takeSectionLine(LineReader& reader, std::string_view line) {
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return true;
    reader.sectionName = line.substr(1, close - 1);
    reader.sectionLine = reader.lineNumber;
    return trimmed(line.substr(close + 1)).empty();
}

char* readLine(char* buffer, int size, void* stream) {
    auto* reader = static_cast<LineReader*>(stream);
    if (reader->rest.empty() || size < 2) return nullptr;
    std::size_t end = reader->rest.find('\n');
    std::string_view line = reader->rest.substr(0, end == std::string_view::npos ? end : end + 1);
    reader->rest.remove_prefix(line.size());
    ++reader->lineNumber;
    reader->current = line;
    const std::string_view start = lineStart(line, reader->lineNumber);
    if (isIndentedEntry(line) || (start.starts_with('[') && !takeSectionLine(*reader, start))) {
        reader->refusedLine = reader->lineNumber;
        return nullptr;
    }
    auto room = static_cast<std::size_t>(size - 1);
    if (line.size() > room) {
        if (start.empty() || (start.front() != ';' && start.front() != '#')) {
            reader->refusedLine = reader->lineNumber;
            return nullptr;
        }
        // The cut comment still ends its line: a parser that finds a full
        // buffer without a line break discards the next line as the rest.
        line = line.substr(0, room - 1);
        std::memcpy(buffer, line.data(), line.size());
        buffer[line.size()] = '\n';
        buffer[line.size() + 1] = '\0';
        return buffer;
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    return buffer;
}

struct ParseState {
    std::vector<AliasConfig>* aliases;
    const LineReader* reader;
    std::string folder;
    // Each alias's keys met so far, as (alias name, key).
    std::vector<std::pair<std::string, std::string>> keysSeen;
    // The first line the parser would have taken only in part.
    int cutLine = 0;
};

// An entry's value is everything after its separator (the first '=' or ':'
// of the line, as the parser splits it) to the end of the line, blanks
// around it taken off. The parser's own value stops at a ';' after a blank,
// so "PATH=/data/a ;b" would name another folder without a word: a ';' or
// '#' begins a comment only at the start of a line.
std::string wholeValue(std::string_view line) {
    const std::size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos) return {};
    return std::string(trimmed(line.substr(separator + 1)));
}

// False when the alias already has the key (letter case ignored): a second
// USER NAME or PASSWORD HASH would otherwise silently replace the first.
bool firstOfItsKey(ParseState& state, const AliasConfig& alias, const char* name) {
    for (const auto& [aliasName, key] : state.keysSeen)
        if (equalIgnoringAsciiCase(aliasName, alias.name) && equalIgnoringAsciiCase(key, name))
            return false;
    state.keysSeen.emplace_back(alias.name, name);
    return true;
}

// The parser's value is not used: wholeValue takes the line itself.
int onEntry(void* user, const char* section, const char* name, const char* /*value*/) {
    auto* state = static_cast<ParseState*>(user);
    if (*section == '\0') return 0;  // an entry outside any alias
    // The parser keeps only the first bytes of a long section name: another
    // alias's name, perhaps.
    if (state->reader->sectionName != section) {
        if (state->cutLine == 0) state->cutLine = state->reader->sectionLine;
        return 0;
    }
    AliasConfig* alias = nullptr;
    for (AliasConfig& existing : *state->aliases)
        if (equalIgnoringAsciiCase(existing.name, section)) alias = &existing;
    if (!alias) {
        state->aliases->push_back(AliasConfig{section, "", false, "", ""});
        alias = &state->aliases->back();
    }
    if (name == nullptr) return 1;  // a section line
    if (!firstOfItsKey(*state, *alias, name)) return 0;
    const std::string whole = wholeValue(state->reader->current);
    if (equalIgnoringAsciiCase(name, "PATH")) {
        alias->path = whole;
        // "~/" is the one shell form a user writes without thinking; nothing
        // else is expanded, so a folder really named "~tables" still works.
        if (alias->path.starts_with("~/")) alias->path = homeFolder() + alias->path.substr(1);
        if (!alias->path.empty() && alias->path.front() != '/')
            alias->path = state->folder + "/" + alias->path;
    } else if (equalIgnoringAsciiCase(name, "USER NAME")) {
        alias->hasUserName = true;
        alias->userName = whole;
    } else if (equalIgnoringAsciiCase(name, "PASSWORD HASH")) {
        alias->passwordHash = whole;
    }
    return 1;
}

}  // namespace

std::string EngineConfig::defaultPath() {
    std::string path = environment("VORNDB_CONFIG");
    if (!path.empty()) return path;
    std::string configHome = environment("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (configHome.empty() || configHome.front() != '/') configHome = homeFolder() + "/.config";
    return configHome + "/vorndb/aliases.ini";
}

EngineConfig EngineConfig::load(const std::string& path) {
    EngineConfig config;
    std::optional<std::string> text = readWholeFile(path);
    if (!text) return config;
    const std::string::size_type slash = path.rfind('/');
    LineReader reader{.rest = *text};
    ParseState state{.aliases = &config.aliases_,
                     .reader = &reader,
                     .folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash),
                     .keysSeen = {}};
    // The parser gives the number of the first line it refused; the reader
    // stops at a line it refuses itself, which comes after any of those; a
    // cut section name is met at the section's first entry, after its line.
    int firstError = ini_parse_stream(readLine, &reader, onEntry, &state);
    if (firstError < 0) raiseInitError(EngineErrorCode::ConfigMalformed);
    int firstRefused = reader.refusedLine;
    for (const int line : {firstError, state.cutLine})
        if (line > 0 && (firstRefused == 0 || line < firstRefused)) firstRefused = line;
    if (firstRefused != 0) raiseMalformed(firstRefused);
    return config;
}

const AliasConfig* EngineConfig::find(const std::string& name) const {
    for (const AliasConfig& alias : aliases_)
        if (equalIgnoringAsciiCase(alias.name, name)) return &alias;
    return nullptr;
}
