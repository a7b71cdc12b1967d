#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TSession.h"
#include "client/ReaderClient.h"
#include "datalayer/EngineConfig.h"
#include "datalayer/HandedLog.h"
#include "datalayer/TableReadAhead.h"
#include "ground/EngineErrors.h"
#include "ground/FileStamp.h"
#include "ground/InterruptHook.h"
#include "ground/TableFiles.h"

class EngineTable;

// The engine's session: reads the configuration when it starts, connects to
// aliases (asking the login once per session when an alias names a user),
// lists an alias's table files and makes table objects that read them
// through the session's table reader, started when first needed and ended
// with the session.
class EngineSession : public TSession {
public:
    // configPath: the configuration to read when the session starts;
    // without it, EngineConfig::defaultPath() as found then.
    // makeReader: how the session's table reader is started (see
    // ReaderClient); without it, in a process of its own.
    explicit EngineSession(std::optional<std::string> configPath = std::nullopt,
                           ReaderClient::MakeReader makeReader = {})
        : configPath_(std::move(configPath)), reader_(std::move(makeReader)) {}
    // A session that reads beside run, on a thread of its own: it starts
    // with run's configuration and connections as they stand, so no login is
    // asked again, holds run's passwords, and reads through a table reader of
    // its own, started as makeReader says. run must be active.
    EngineSession(const EngineSession& run, ReaderClient::MakeReader makeReader);
    // Releases every table object's handles; tables that outlive the session
    // then refuse to work with an EDatabaseError.
    ~EngineSession() override;

    // See TSession. The tables of an alias are the regular files of its
    // folder whose names match pattern (letter case ignored), sorted by the
    // bytes of their names; with extensions the whole file name is listed,
    // else the name up to its last point. There are no system tables.
    // An alias whose path names a regular file is a database of its own:
    // its tables are the file's readable tables (TableFile::readableTables),
    // each listed as its name with the extension "db", matched and sorted
    // the same; the reader holds the file's state it listed them from, and
    // every table of it is read from that state, until the session stops
    // or they are listed again.
    // Raises EDBEngineError (unknown alias, folder not readable, login
    // refused) or EDatabaseError (login cancelled).
    void GetTableNames(const std::string& databaseName, const std::string& pattern, bool extensions,
                       bool systemTables, std::vector<std::string>& list) override;

    // See TSession. The tables are read ahead, two at a time, once the one
    // before them has been read to its end; a new listing forgets the order.
    void setReadOrder(const std::string& databaseName,
                      const std::vector<std::string>& tables) noexcept override;

    std::unique_ptr<TTable> CreateTable() override;

    // See TSession: true for an alias that is one database file, connected.
    bool tablesShareOneState(const std::string& databaseName) const noexcept override;

    // The folder the configuration gives the alias databaseName (letter case
    // ignored), as the session reads its tables from; empty when the
    // configuration holds no such alias. Starts the session when it is not
    // active, which reads the configuration, and raises what starting
    // raises; asks no login and touches no folder.
    std::string aliasFolder(const std::string& databaseName);

    // Whether password is the login of the alias databaseName as the
    // configuration the session read holds it; false for an alias it does
    // not hold. Starts the session as aliasFolder does.
    bool opensLogin(const std::string& databaseName, const Secret& password);

    // Tables opened from now on give up a read as soon as hook asks for a
    // stop, and raise its error (see InterruptHook). Null (the default):
    // nothing stops a read. hook must outlive the session's tables.
    void SetInterruptHook(const InterruptHook* hook) noexcept { reader_.setInterruptHook(hook); }

    // Whether a listing starts the table reader while it reads the folder
    // (the default), for the tables read next; else the reader starts when
    // first needed. A run whose jobs read its tables has no use for it.
    void setStartsReaderWhenListing(bool starts) noexcept { startsReaderWhenListing_ = starts; }

protected:
    void start() override;
    void stop() override;

private:
    friend class EngineTable;

    // The alias named databaseName (nullptr when there is none), the session
    // started when it is not active.
    const AliasConfig* configured(const std::string& databaseName);
    // The alias named databaseName, connected: the login asked and checked
    // when it names a user and this session has not connected to it yet.
    // Starts the session when it is not active.
    const AliasConfig& connect(const std::string& databaseName);
    void login(const AliasConfig& alias, const std::string& databaseName);
    // The path of the table file name of alias; raises InvalidTableName
    // for a name that would reach outside the alias's folder.
    static std::string tablePath(const AliasConfig& alias, const std::string& name);
    // Where the table name of alias lies: a file of its folder (tablePath),
    // or, when the alias is a database file, that file and the table in it.
    // Raises InvalidTableName for a name that is neither.
    struct TableAddress {
        std::string path;
        std::string table;
    };
    TableAddress tableAddress(const AliasConfig& alias, const std::string& name) const;
    bool isDatabaseFile(const AliasConfig& alias) const noexcept;
    // The names of the tables of the database file of alias, its state held
    // by the reader from now on; asks the password prompt while no password
    // opens the file.
    std::vector<std::string> listDatabaseTables(const AliasConfig& alias);
    // The files to hand the reader for table of the database file at path:
    // none, as it reads the state it holds. Lists its tables first when no
    // state of it was held in this session. Raises TableChangedWhileRead
    // naming the file when the state held is gone (the reader ended since)
    // or another file lies at path now.
    TableFiles databaseTableFiles(const std::string& path, const std::string& table);
    ReaderClient& reader() noexcept { return reader_; }
    // Hands the reader the files open() makes afresh, with the session's
    // passwords (send), and takes its answer to the request (take); while
    // no password opens the file, asks the password prompt for another and
    // tries again. The files are held until the answer is taken: closing
    // one would let go of any lock this process holds on the file.
    template <class Open, class Send, class Take>
    auto askWithPasswords(const Open& open, const Send& send, const Take& take)
        -> decltype(take(std::declval<ReaderTicket>()));

    std::optional<std::string> configPath_;
    // What the session starts with in place of reading the configuration,
    // once: the configuration and connections of the session it reads
    // beside.
    std::optional<std::pair<EngineConfig, std::vector<std::string>>> startAs_;
    EngineConfig config_;
    std::vector<std::string> connected_;
    // The connected aliases (their names) that are one database file.
    std::vector<std::string> databaseFiles_;
    // The database file whose state the reader was asked to hold last, as
    // it was then, and the log beside it then: its tables are read from
    // that state, whatever the log holds since.
    struct HeldDatabase {
        std::string path;
        std::optional<FileStamp> file;
        HandedLog log;
    };
    std::optional<HeldDatabase> heldDatabase_;
    std::vector<EngineTable*> tables_;
    // The files of the last listing as it found them, by their paths.
    std::unordered_map<std::string, FileStamp> listedStamps_;
    bool startsReaderWhenListing_ = true;
    // Reads the table files: every table of the session reads through it.
    ReaderClient reader_;
    // Reads ahead in the order the tables are to be read.
    TableReadAhead readAhead_{reader_};
};

template <class Open, class Send, class Take>
auto EngineSession::askWithPasswords(const Open& open, const Send& send, const Take& take)
    -> decltype(take(std::declval<ReaderTicket>())) {
    for (;;) {
        const TableFiles files = open();
        const ReaderTicket ticket = send(files, Passwords());
        try {
            return take(ticket);
        } catch (const EDBEngineError& error) {
            reader_.abandon(ticket);
            if (error.ErrorCode() != static_cast<int>(EngineErrorCode::InsufficientRights)) throw;
            SessionPrompts* prompts = Prompts();
            if (prompts == nullptr || !prompts->askPassword(*this)) throw;
        }
    }
}
