#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Secret.h"

class TSession;
class TTable;

// What the session asks the user. The program plugs its dialogs in; tests
// plug in scripted answers. Both calls are modal and return false on Cancel.
class SessionPrompts {
public:
    virtual ~SessionPrompts() = default;

    // The login dialog for a database whose alias names a user. userName comes
    // filled in from the alias and may be changed; password comes empty and
    // takes the password typed (UTF-8).
    virtual bool askLogin(const std::string& databaseName, std::string& userName,
                          Secret& password) = 0;

    // The password prompt for a protected table. It adds, removes or clears
    // the session's passwords through session; OK also adds the typed one.
    virtual bool askPassword(TSession& session) = 0;
};

// The database session: starts and stops the engine, lists a database's
// tables, makes table objects and holds the passwords of protected tables
// (in memory only; forgotten when the session stops).
class TSession {
public:
    virtual ~TSession() = default;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    bool Active() const noexcept { return active_; }
    // Starting reads the engine's configuration and raises EDBEngineError
    // when it cannot; the session then stays inactive. Stopping closes every
    // connection and forgets the passwords.
    void SetActive(bool active);

    // Clears list, then appends the names of the database's tables that match
    // pattern (letter case ignored), in the engine's order, each followed by
    // "." and its extension when extensions is true. Opens the database's
    // connection first (asking the login when its alias names a user); the
    // connection stays open until the session stops. Starts the session when
    // it is not active.
    virtual void GetTableNames(const std::string& databaseName, const std::string& pattern,
                               bool extensions, bool systemTables,
                               std::vector<std::string>& list) = 0;

    // Tells the session which tables of databaseName (as listed, with their
    // extensions) are about to be read, in the order they will be. An
    // engine may read ahead along that order, and reads ahead nothing
    // else: a table left out is never touched before it is asked for.
    // Tables read in another order are served all the same. Raises nothing.
    virtual void setReadOrder(const std::string& /*databaseName*/,
                              const std::vector<std::string>& /*tables*/) noexcept {}

    // Whether the tables of databaseName (listed in this session) are read
    // from one state of the database, which only this session's table
    // objects read: tables of it read anywhere else, as by another session
    // beside it, could come from another state. Raises nothing.
    virtual bool tablesShareOneState(const std::string& /*databaseName*/) const noexcept {
        return false;
    }

    // A new, closed table object of this session, owned by the caller.
    virtual std::unique_ptr<TTable> CreateTable() = 0;

    // Holds a copy of password unless it is held already.
    void AddPassword(std::string_view password);
    // Drops the held password equal to password, wiping it; none held, nothing.
    void RemovePassword(std::string_view password);
    // Drops every held password, wiping each.
    void RemoveAllPasswords() noexcept { passwords_.clear(); }
    // The held passwords in the order added; valid until the passwords change.
    const std::vector<Secret>& Passwords() const noexcept { return passwords_; }

    void SetPrompts(SessionPrompts* prompts) noexcept { prompts_ = prompts; }
    SessionPrompts* Prompts() const noexcept { return prompts_; }

protected:
    TSession() = default;

    virtual void start() = 0;
    // Closes every connection. Must leave the session stoppable again even
    // when it raises.
    virtual void stop() = 0;

private:
    bool active_ = false;
    // Growing the list moves each Secret's block, never its bytes, so no copy
    // of a password is left behind.
    std::vector<Secret> passwords_;
    SessionPrompts* prompts_ = nullptr;
};
