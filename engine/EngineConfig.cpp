#include "EngineConfig.h"

#include <fcntl.h>
#include <ini.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "EngineErrors.h"
#include "TextCompare.h"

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

// The whole file, or nullopt when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path) {
    FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        raiseInitError(EngineErrorCode::ConfigUnreadable);
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        raiseInitError(EngineErrorCode::ConfigUnreadable);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(file.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            raiseInitError(EngineErrorCode::ConfigUnreadable);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // The parser reads each line as a C string: a NUL inside would silently cut it.
    if (text.find('\0') != std::string::npos) raiseInitError(EngineErrorCode::ConfigMalformed);
    return text;
}

// Hands the parser one line at a time. The parser cuts a line longer than its
// buffer and reads the rest as a line of its own, which would cut a value
// short or turn the tail of a long comment into an entry: a long comment is
// cut here instead, and any other long line stops the reading.
struct LineReader {
    std::string_view rest;
    bool lineTooLong = false;
};

char* readLine(char* buffer, int size, void* stream) {
    auto* reader = static_cast<LineReader*>(stream);
    if (reader->rest.empty() || size < 1) return nullptr;
    std::size_t end = reader->rest.find('\n');
    std::string_view line = reader->rest.substr(0, end == std::string_view::npos ? end : end + 1);
    reader->rest.remove_prefix(line.size());
    auto room = static_cast<std::size_t>(size - 1);
    if (line.size() > room) {
        std::size_t first = line.find_first_not_of(" \t\xEF\xBB\xBF");
        if (first == std::string_view::npos || (line[first] != ';' && line[first] != '#')) {
            reader->lineTooLong = true;
            return nullptr;
        }
        line = line.substr(0, room);
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    return buffer;
}

struct ParseState {
    std::vector<AliasConfig>* aliases;
    std::string folder;
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* state = static_cast<ParseState*>(user);
    if (*section == '\0') return 0;  // an entry outside any alias
    AliasConfig* alias = nullptr;
    for (AliasConfig& existing : *state->aliases)
        if (equalIgnoringAsciiCase(existing.name, section)) alias = &existing;
    if (!alias) {
        state->aliases->push_back(AliasConfig{section, "", false, "", ""});
        alias = &state->aliases->back();
    }
    if (name == nullptr) return 1;  // a section line
    if (equalIgnoringAsciiCase(name, "PATH")) {
        alias->path = value;
        if (!alias->path.empty() && alias->path.front() != '/')
            alias->path = state->folder + "/" + alias->path;
    } else if (equalIgnoringAsciiCase(name, "USER NAME")) {
        alias->hasUserName = true;
        alias->userName = value;
    } else if (equalIgnoringAsciiCase(name, "PASSWORD HASH")) {
        alias->passwordHash = value;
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
    std::string::size_type slash = path.rfind('/');
    ParseState state{&config.aliases_, slash == std::string::npos ? "." : path.substr(0, slash)};
    if (state.folder.empty()) state.folder = "/";
    LineReader reader{*text};
    if (ini_parse_stream(readLine, &reader, onEntry, &state) != 0 || reader.lineTooLong)
        raiseInitError(EngineErrorCode::ConfigMalformed);
    return config;
}

const AliasConfig* EngineConfig::find(const std::string& name) const {
    for (const AliasConfig& alias : aliases_)
        if (equalIgnoringAsciiCase(alias.name, name)) return &alias;
    return nullptr;
}
