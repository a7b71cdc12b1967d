/*
 * Turns the engine's error codes into EDBEngineError exceptions. A switch gives the fixed text of
 * a code, and two small helpers build the entries that add detail, one for an object's name and
 * one for a foreign message. Both raising functions throw the code, a text and the entries
 * together; they differ only in the text, which for a failed start shows the code in hexadecimal.
 */
#include "ground/EngineErrors.h"

#include <cstdio>

const char* engineErrorText(EngineErrorCode code) {
    // With no default label, a compiler can warn when a new code has no text here. The texts are
    // literals, so the pointer stays valid for the whole run.
    switch (code) {
        case EngineErrorCode::ConfigUnreadable:
            return "Cannot read the engine configuration.";
        case EngineErrorCode::ConfigMalformed:
            return "The engine configuration is malformed.";
        case EngineErrorCode::UnknownAlias:
            return "Unknown database alias.";
        case EngineErrorCode::AliasWithoutFolder:
            return "The alias names no folder.";
        case EngineErrorCode::FolderUnreadable:
            return "Cannot read the database folder.";
        case EngineErrorCode::LoginRefused:
            return "Login refused: unknown user name or wrong password.";
        case EngineErrorCode::TableMissing:
            return "Table does not exist.";
        case EngineErrorCode::NotATableFile:
            return "File is not a table file.";
        case EngineErrorCode::TableFileDamaged:
            return "Table file is damaged.";
        case EngineErrorCode::NoTableInFile:
            return "File holds no table.";
        case EngineErrorCode::AmbiguousTable:
            return "File holds several tables and none is named after it.";
        case EngineErrorCode::TableUnreadable:
            return "Cannot read the table.";
        case EngineErrorCode::InvalidTableName:
            return "Invalid table name.";
        case EngineErrorCode::TableChangesPending:
            return "Table file has changes in its write-ahead log that are not yet written back.";
        case EngineErrorCode::TableStatisticsInvalid:
            return "Table statistics in the file are invalid.";
        case EngineErrorCode::TableChangedWhileRead:
            return "Table file changed while it was read.";
        case EngineErrorCode::ReaderNotStarted:
            return "The table reader could not be started.";
        case EngineErrorCode::InsufficientRights:
            return "Insufficient rights to open the table: password required.";
        case EngineErrorCode::ValueNotInForm:
            return "Stored value is not in the form of its field's type.";
        case EngineErrorCode::ValueOutOfRange:
            return "Stored value is out of its field's range.";
        case EngineErrorCode::ValueUnreadable:
            return "Stored value could not be read.";
    }
    // Reached only by a number cast to the enumeration that matches no enumerator. readFailure
    // relies on this empty text to reject unknown codes.
    return "";
}

DBErrorEntry contextEntry(const std::string& kind, const std::string& name) {
    // The name goes into the context and the text stays empty; textEntry does the reverse.
    return DBErrorEntry{"", kind + ": " + name, false};
}

DBErrorEntry textEntry(const std::string& text) {
    return DBErrorEntry{text, "", false};
}

void raiseEngineError(EngineErrorCode code, std::vector<DBErrorEntry> entries) {
    throw EDBEngineError(static_cast<int>(code), engineErrorText(code), std::move(entries));
}

void raiseInitError(EngineErrorCode code, std::vector<DBErrorEntry> entries) {
    // The message takes 82 characters with a four-digit code and 86 with the longest, eight
    // digits, so it fits with its closing zero. A longer wording needs a larger buffer, or
    // snprintf cuts it short.
    char text[96];
    // The precision pads the code to four digits: ConfigUnreadable, 0x0101, shows as $0101.
    std::snprintf(text, sizeof text,
                  "An error occurred while attempting to initialize the database engine "
                  "(error $%.4X)",
                  static_cast<unsigned>(code));
    throw EDBEngineError(static_cast<int>(code), text, std::move(entries));
}
