#pragma once

#include <QByteArray>
#include <string>

class EngineSession;
class TTable;

// Every record of the table file tableName of the alias UserData (text and
// integer fields), its fields joined by ",", one per line, or the message of
// the engine error that reading it raised. Read with table, or a new table
// of session.
QByteArray readAll(TTable& table, const std::string& tableName);
// The open table's current record as readAll writes it, with its line end.
QByteArray recordLine(TTable& table);
QByteArray readAll(EngineSession& session, const std::string& tableName);
