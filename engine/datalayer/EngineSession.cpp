/*
 * Resolves aliases to folders or database files, logs in to them, lists their tables and gives the
 * session's tables one shared reader. Listings and table opens go through connect, which starts
 * the session if needed and notes in databaseFiles_ each alias whose path is a regular file. That
 * choice decides the rest: a folder's tables are files with paths of their own, while a database's
 * tables are read from the state the reader took at the listing kept in heldDatabase_.
 * setReadOrder uses the stamps of the last folder listing, so it belongs after GetTableNames.
 */
#include "datalayer/EngineSession.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "TextCompare.h"
#include "datalayer/EngineTable.h"
#include "datalayer/LoginCheck.h"
#include "ground/EngineErrors.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// The error number comes in as an argument because building the entries may itself change errno.
[[noreturn]] void raiseFolderError(int error, const std::string& folder,
                                   const std::string& databaseName) {
    raiseEngineError(EngineErrorCode::FolderUnreadable,
                     {textEntry(std::strerror(error)), contextEntry("Folder", folder),
                      contextEntry("Alias", databaseName)});
}

}  // namespace

// Detaching makes each table tell reader_ to forget it, which works here because members are
// destroyed only after this body. It also clears the table's session pointer, so a table destroyed
// later does not touch tables_.
EngineSession::~EngineSession() {
    for (EngineTable* table : tables_) table->detachFromSession();
}

// startAs_ has to be filled before SetActive, since start takes the configuration and connections
// from it instead of reading the file.
EngineSession::EngineSession(const EngineSession& run, ReaderClient::MakeReader makeReader)
    : configPath_(run.configPath_),
      startAs_(std::pair{run.config_, run.connected_}),
      reader_(std::move(makeReader)) {
    SetActive(true);
    for (const Secret& password : run.Passwords()) AddPassword(password);
}

void EngineSession::start() {
    if (startAs_) {
        // The exchange empties startAs_, so a start after a stop takes the path below and reads
        // the configuration from disk.
        std::tie(config_, connected_) = std::move(*std::exchange(startAs_, std::nullopt));
        return;
    }
    config_ = EngineConfig::load(configPath_ ? *configPath_ : EngineConfig::defaultPath());
    connected_.clear();
}

void EngineSession::stop() {
    // The reader goes first, with every file it holds open and every key it
    // derived; the tables then have nothing to tell it.
    reader_.end();
    readAhead_.clear();
    for (EngineTable* table : tables_) table->release();
    connected_.clear();
    databaseFiles_.clear();
    heldDatabase_.reset();
    // Aliases found in the old configuration must not be used past this point; callers look them
    // up again by name.
    config_ = EngineConfig();
}

const AliasConfig* EngineSession::configured(const std::string& databaseName) {
    if (!Active()) SetActive(true);
    return config_.find(databaseName);
}

std::string EngineSession::aliasFolder(const std::string& databaseName) {
    const AliasConfig* alias = configured(databaseName);
    return alias ? alias->path : std::string();
}

bool EngineSession::opensLogin(const std::string& databaseName, const Secret& password) {
    const AliasConfig* alias = configured(databaseName);
    return alias != nullptr && passwordMatchesHash(password, alias->passwordHash);
}

// The alias is added to connected_ only after the login and the stat succeed, so a failed attempt
// leaves it unconnected and the next call tries everything again. Once it is there, neither is
// repeated.
const AliasConfig& EngineSession::connect(const std::string& databaseName) {
    const AliasConfig* alias = configured(databaseName);
    if (alias == nullptr)
        raiseEngineError(EngineErrorCode::UnknownAlias, {contextEntry("Alias", databaseName)});
    if (alias->path.empty())
        raiseEngineError(EngineErrorCode::AliasWithoutFolder,
                         {contextEntry("Alias", databaseName)});
    for (const std::string& name : connected_)
        if (equalIgnoringAsciiCase(name, alias->name)) return *alias;

    if (alias->hasUserName) login(*alias, databaseName);
    struct stat info {};
    if (stat(alias->path.c_str(), &info) != 0) raiseFolderError(errno, alias->path, databaseName);
    // Whether the alias is a folder or a database file is settled here for as long as the session
    // runs; isDatabaseFile only looks the name up. A path that is neither, such as a socket, is
    // reported as ENOTDIR.
    if (S_ISREG(info.st_mode))
        databaseFiles_.push_back(alias->name);
    else if (!S_ISDIR(info.st_mode))
        raiseFolderError(ENOTDIR, alias->path, databaseName);
    connected_.push_back(alias->name);
    return *alias;
}

// The prompt may change the user name, so both it and the password are checked; the name must
// match exactly, letter case included. A session without prompts is treated like a cancelled
// login, which raises a plain EDatabaseError rather than LoginRefused.
void EngineSession::login(const AliasConfig& alias, const std::string& databaseName) {
    std::string userName = alias.userName;
    Secret password;
    SessionPrompts* prompts = Prompts();
    bool confirmed = prompts != nullptr && prompts->askLogin(databaseName, userName, password);
    bool accepted = confirmed && userName == alias.userName &&
                    passwordMatchesHash(password, alias.passwordHash);
    // Cleared before either error below can leave the function.
    password.clear();
    if (!confirmed) throw EDatabaseError("Cannot connect to database '" + databaseName + "'");
    if (!accepted)
        raiseEngineError(EngineErrorCode::LoginRefused, {contextEntry("Alias", databaseName)});
}

void EngineSession::GetTableNames(const std::string& databaseName, const std::string& pattern,
                                  bool extensions, bool /*systemTables*/,
                                  std::vector<std::string>& list) {
    list.clear();
    const AliasConfig& alias = connect(databaseName);
    // A listing is made to read the tables next: the reader starts on the
    // other processor while the folder is read.
    if (startsReaderWhenListing_) reader_.start();
    // The read order and the stamps both belong to the previous listing. They go only after
    // connect has succeeded, so a refused login leaves them as they were.
    readAhead_.clear();
    listedStamps_.clear();
    if (isDatabaseFile(alias)) {
        std::vector<std::string> names;
        for (std::string& table : listDatabaseTables(alias)) {
            // The extension is added before matching so that a pattern such as "*.db" finds the
            // tables of a database too.
            std::string name = table + ".db";
            if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
            names.push_back(extensions ? std::move(name) : std::move(table));
        }
        std::sort(names.begin(), names.end());
        list = std::move(names);
        return;
    }

    std::unique_ptr<DIR, DirCloser> dir(opendir(alias.path.c_str()));
    if (!dir) raiseFolderError(errno, alias.path, databaseName);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // must be reset on each round because fnmatch or fstatat may have left a value in it.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) raiseFolderError(errno, alias.path, databaseName);
            break;
        }
        std::string name = entry->d_name;
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        // With flags 0 fstatat follows symbolic links, so a link to a regular file is listed and a
        // link to a folder is not.
        struct stat info {};
        // An entry removed since the folder was read is simply not listed.
        if (fstatat(dirfd(dir.get()), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        // The key must be built just as tablePath builds its result, or setReadOrder will not find
        // the stamp.
        listedStamps_[alias.path + "/" + name] = stampOf(info);
        names.push_back(std::move(name));
    }
    // Sorting comes before the extensions are cut, so the whole file name sets the order: "a-b.db"
    // precedes "a.db" because '-' sorts before '.', and the list then reads "a-b", "a".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string::size_type point = name.rfind('.');
        list.push_back(extensions || point == std::string::npos ? name : name.substr(0, point));
    }
}

// A name that tablePath refuses ends in the handler below, so one bad name drops the whole order.
void EngineSession::setReadOrder(const std::string& databaseName,
                                 const std::vector<std::string>& tables) noexcept try {
    readAhead_.clear();
    // Only an alias connected already: a hint never asks for a login.
    const AliasConfig* alias = Active() ? config_.find(databaseName) : nullptr;
    if (alias == nullptr || alias->path.empty() || isDatabaseFile(*alias) ||
        std::none_of(connected_.begin(), connected_.end(), [&](const std::string& name) {
            return equalIgnoringAsciiCase(name, alias->name);
        }))
        return;
    std::vector<TableReadAhead::Listed> listed;
    for (const std::string& name : tables) {
        std::string path = tablePath(*alias, name);
        // Looked up before path is moved into the entry. A table missing from the last listing
        // goes in without a stamp.
        const auto stamp = listedStamps_.find(path);
        listed.push_back({std::move(path), stamp == listedStamps_.end()
                                               ? std::nullopt
                                               : std::optional(stamp->second)});
    }
    readAhead_.listed(std::move(listed));
} catch (...) {
    // Without an order nothing is read ahead: each table is read at its turn.
    readAhead_.clear();
}

// With the folder "/data", "orders.db" gives "/data/orders.db", while "../orders.db" is refused
// for its slash. A null character is refused because C calls would end the path there.
std::string EngineSession::tablePath(const AliasConfig& alias, const std::string& name) {
    // A table is a file of the alias's own folder, never one elsewhere.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        raiseEngineError(EngineErrorCode::InvalidTableName, {contextEntry("Table", name)});
    return alias.path + "/" + name;
}

bool EngineSession::isDatabaseFile(const AliasConfig& alias) const noexcept {
    return std::any_of(databaseFiles_.begin(), databaseFiles_.end(), [&](const std::string& name) {
        return equalIgnoringAsciiCase(name, alias.name);
    });
}

// Does not start or connect anything: an inactive session or an alias not yet connected gives
// false.
bool EngineSession::tablesShareOneState(const std::string& databaseName) const noexcept {
    const AliasConfig* alias = Active() ? config_.find(databaseName) : nullptr;
    return alias != nullptr && isDatabaseFile(*alias);
}

// The alias must be connected first, since isDatabaseFile knows only what connect found. For a
// database file "Orders.DB" becomes the table "Orders" at the alias's path.
EngineSession::TableAddress EngineSession::tableAddress(const AliasConfig& alias,
                                                        const std::string& name) const {
    if (!isDatabaseFile(alias)) return {tablePath(alias, name), {}};
    // Listed as its name and ".db": a table's name holds no '/' (see
    // TableFile::readableTables).
    constexpr std::string_view kExtension = ".db";
    // Refuses a bare ".db", which would leave no table name, and keeps the substr offset below
    // from wrapping around on shorter names.
    if (name.size() <= kExtension.size() ||
        !equalIgnoringAsciiCase(std::string_view(name).substr(name.size() - kExtension.size()),
                                kExtension) ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        raiseEngineError(EngineErrorCode::InvalidTableName, {contextEntry("Table", name)});
    return {alias.path, name.substr(0, name.size() - kExtension.size())};
}

// heldDatabase_ is emptied first and set again only once the reader has answered, so a failed
// listing leaves no state to read from. Each password attempt opens the file afresh and overwrites
// held, so what is kept describes the files of the attempt that succeeded.
std::vector<std::string> EngineSession::listDatabaseTables(const AliasConfig& alias) {
    heldDatabase_.reset();
    HeldDatabase held;
    std::vector<std::string> names =
        askWithPasswords([&] { return TableFiles::open(alias.path); },
                         [&](const TableFiles& files, const std::vector<Secret>& passwords) {
                             held = {alias.path, files.stamp, HandedLog::of(files)};
                             return reader_.listTables(files, passwords);
                         },
                         [&](const ReaderTicket& ticket) { return reader_.tables(ticket); });
    heldDatabase_ = std::move(held);
    return names;
}

// Only one database is remembered at a time, so asking for a table of another one lists that
// database again. On return heldDatabase_ is set, and EngineTable::selectWith relies on that when
// it takes the log from it.
TableFiles EngineSession::databaseTableFiles(const std::string& path, const std::string& table) {
    const bool listedHere = heldDatabase_ && heldDatabase_->path == path;
    if (!listedHere) {
        const AliasConfig* alias = nullptr;
        for (const std::string& name : databaseFiles_)
            if (const AliasConfig* found = config_.find(name); found && found->path == path)
                alias = found;
        if (alias == nullptr)
            raiseEngineError(EngineErrorCode::TableChangedWhileRead, {contextEntry("File", path)});
        listDatabaseTables(*alias);
    }
    // The state can be used only while the reader still holds it and the path still leads to the
    // file that was listed. A missing file or a missing stamp counts as a change.
    const std::optional<FileStamp> now = stampAtPath(path);
    if (!reader_.holdsDatabase(path) || !now || !heldDatabase_->file ||
        !now->isSameFileAs(*heldDatabase_->file))
        raiseEngineError(EngineErrorCode::TableChangedWhileRead, {contextEntry("File", path)});
    // Only the path, table and stamp are filled in; no file is opened, as the reader answers from
    // the state it holds.
    TableFiles files;
    files.path = path;
    files.table = table;
    files.stamp = heldDatabase_->file;
    return files;
}

// The caller owns the table, while its constructor adds a plain pointer to tables_ that its
// destructor removes; either side may go first.
std::unique_ptr<TTable> EngineSession::CreateTable() {
    return std::make_unique<EngineTable>(*this);
}
