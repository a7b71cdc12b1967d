#pragma once

#include <string>
#include <vector>

#include "Exceptions.h"

// Every error code of the table engine, with its text in engineErrorText().
enum class EngineErrorCode : int {
    ConfigUnreadable = 0x0101,
    ConfigMalformed = 0x0102,
    UnknownAlias = 0x0201,
    AliasWithoutFolder = 0x0202,
    FolderUnreadable = 0x0203,
    LoginRefused = 0x0301,
    TableMissing = 0x0401,
    NotATableFile = 0x0402,
    TableFileDamaged = 0x0403,
    NoTableInFile = 0x0404,
    AmbiguousTable = 0x0405,
    TableUnreadable = 0x0406,
    InvalidTableName = 0x0407,
    TableChangesPending = 0x0408,
    TableStatisticsInvalid = 0x0409,
    TableChangedWhileRead = 0x0410,
    ReaderNotStarted = 0x0411,
    InsufficientRights = 0x0501,
    ValueNotInForm = 0x0601,
    ValueOutOfRange = 0x0602,
    ValueUnreadable = 0x0603,
};

// The engine's text for code; never empty for a code of the enumeration.
const char* engineErrorText(EngineErrorCode code);

// An entry that names the object concerned, e.g. contextEntry("Table", path)
// gives the context "Table: <path>".
DBErrorEntry contextEntry(const std::string& kind, const std::string& name);

// An entry that carries a further text (such as SQLite's own error message).
DBErrorEntry textEntry(const std::string& text);

// Raises EDBEngineError with code, its text and the entries given.
[[noreturn]] void raiseEngineError(EngineErrorCode code, std::vector<DBErrorEntry> entries = {});

// Raises the error that makes the session fail to start: EDBEngineError with
// code and "An error occurred while attempting to initialize the database
// engine (error $XXXX)", followed by the entries given (such as the line of
// the configuration at fault).
[[noreturn]] void raiseInitError(EngineErrorCode code, std::vector<DBErrorEntry> entries = {});
