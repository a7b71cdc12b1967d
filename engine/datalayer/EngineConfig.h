#pragma once

#include <optional>
#include <string>
#include <vector>

// One alias of the configuration: a folder of table files, and optionally the
// user whose login opens it.
struct AliasConfig {
    std::string name;
    std::string path;
    bool hasUserName = false;
    std::string userName;
    std::string passwordHash;
};

// The engine's configuration: its aliases, read from an INI file.
class EngineConfig {
public:
    // Where the configuration lives: $VORNDB_CONFIG when set, else
    // $XDG_CONFIG_HOME/vorndb/aliases.ini, else ~/.config/vorndb/aliases.ini.
    static std::string defaultPath();

    // Reads the configuration at path. A missing file gives no aliases. A file
    // that exists but is no regular file or cannot be read raises the
    // engine's start-up EDBEngineError ($0101) without waiting on it (a FIFO);
    // so does one larger than 1 MiB, naming it, before it is read whole;
    // one that cannot be parsed, holds an indented entry or gives an alias
    // the same key twice raises it with $0102 and the number of the line at
    // fault. A relative PATH is taken from the file's own folder.
    static EngineConfig load(const std::string& path);

    // The alias named name, letter case ignored; nullptr when there is none.
    const AliasConfig* find(const std::string& name) const;

private:
    std::vector<AliasConfig> aliases_;
};
