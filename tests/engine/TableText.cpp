#include "TableText.h"

#include "Exceptions.h"
#include "TField.h"
#include "TTable.h"
#include "datalayer/EngineSession.h"

QByteArray recordLine(TTable& table) {
    QByteArray line;
    for (int i = 0; i < table.FieldCount(); ++i) {
        if (i > 0) line += ",";
        const TField& field = table.Fields(i);
        line += field.DataType() == ftInteger
                    ? QByteArray::number(field.AsInteger())
                    : QByteArray::fromStdString(std::string(field.AsBytes()));
    }
    return line + "\n";
}

QByteArray readAll(TTable& table, const std::string& tableName) {
    table.SetDatabaseName("UserData");
    table.SetTableName(tableName);
    QByteArray text;
    try {
        table.UpdateFieldDefs();
        table.SetActive(true);
        for (; !table.Eof(); table.Next()) text += recordLine(table);
        table.SetActive(false);
    } catch (const EDBEngineError& error) {
        return QByteArray::fromStdString(error.Message());
    }
    return text;
}

QByteArray readAll(EngineSession& session, const std::string& tableName) {
    // The new table is a temporary that lives until this statement ends, so it outlasts the read.
    return readAll(*session.CreateTable(), tableName);
}

