/*
 * Opens small SQLite files through engine tables and checks the field definitions derived from
 * declared column types, the typed values, the record order and the exact error texts. The usual
 * path is that a TableFixture writes a file, an EngineSession creates a table, and the database
 * and table names are set. UpdateFieldDefs then reads the definitions and leaves the table closed,
 * while SetActive opens it so that Fields, Next and Eof can walk the records. The helpers render
 * and engineErrorOf turn values and exceptions into byte strings, so one comparison covers type,
 * value and message. The names must be set before either call, and a name can be changed only
 * while the table is closed.
 */
#include <sqlite3.h>

#include <QtTest>
#include <charconv>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "datalayer/EngineSession.h"

namespace {

// The length is passed along because the text may contain NUL bytes, at which a constructor taking
// just a pointer would stop.
QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray number(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// The field's current value as one text that shows every part of its typed
// form, or the error that reading it raised.
QByteArray render(const TField& field) {
    try {
        // Null is tested before the type, so a null field renders the same whatever its type is.
        if (field.IsNull()) return "null";
        switch (field.DataType()) {
            case ftString:
            case ftMemo:
                return "bytes:" + bytesOf(field.AsBytes());
            // Booleans go through AsInteger as well, so a stored 2 shows as 2 and is not reduced
            // to true.
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
            case ftBoolean:
                return "int:" + QByteArray::number(field.AsInteger());
            case ftFloat:
            case ftCurrency:
                return "float:" + number(field.AsFloat());
            // The digits are the number without its decimal point, and the scale says how many of
            // them follow the point: 0.00015 becomes 15e-5, and a whole number ends in e-0.
            case ftBCD: {
                TDecimal decimal;
                field.GetDecimal(decimal);
                return QByteArray("dec:") + (decimal.negative ? "-" : "") +
                       QByteArray::fromStdString(decimal.digits) + "e-" +
                       QByteArray::number(decimal.scale);
            }
            case ftDate:
            case ftTime:
            case ftDateTime: {
                QByteArray text;
                TDateParts d;
                TTimeParts t;
                field.GetDateTime(d, t);
                // A date leaves out the time and a time leaves out the date, so each type has its
                // own shape. Numbers are not padded: 07:05 gives 7:5:0.0.
                if (field.DataType() != ftTime) {
                    text += QByteArray::number(d.year) + "-" + QByteArray::number(d.month) + "-" +
                            QByteArray::number(d.day);
                }
                if (field.DataType() != ftDate) {
                    text += " " + QByteArray::number(t.hour) + ":" + QByteArray::number(t.minute) +
                            ":" + QByteArray::number(t.second) + "." +
                            QByteArray::number(t.millisecond);
                }
                // For a time alone the text begins with the separating blank, which trimmed
                // removes.
                return "when:" + text.trimmed();
            }
            // Types without a rendering give their number and the value is not read, so a non-null
            // field of type ftUnknown comes out as type 0.
            default:
                return "type " + QByteArray::number(field.DataType());
        }
    } catch (const EDBEngineError& error) {
        // Engine errors get a prefix of their own, so a row that expects one fails if a different
        // database error is raised in its place.
        return "engine error:" + QByteArray::fromStdString(error.Message());
    } catch (const EDatabaseError& error) {
        return "error:" + QByteArray::fromStdString(error.Message());
    }
}

// A call that succeeds gives the text "no error", so a failure that did not happen shows up as an
// ordinary mismatch. Exceptions of other kinds pass through and fail the test.
QByteArray engineErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDBEngineError& error) {
        return QByteArray::fromStdString(error.Message());
    }
    return "no error";
}

QByteArray readWholeFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The class has no fields, and each test builds its own fixture and session, so no test relies on
// what another left behind.
class TestEngineTables : public QObject {
    Q_OBJECT
private slots:
    void definitions_data();
    void definitions();
    void autoIncrementKeyIsTheKeywordNotTheText_data();
    void autoIncrementKeyIsTheKeywordNotTheText();
    void unknownTypesKeepFieldsAligned();
    void values_data();
    void values();
    void aValueNotInItsFormNamesItsRecordAndItsValueCut();
    void recordsComeInStoredOrderAndFilesStayUntouched();
    void tableIsFoundByFileNameOrAsTheOnlyTable_data();
    void tableIsFoundByFileNameOrAsTheOnlyTable();
    void textComesAsUtf8WhateverTheFileEncoding_data();
    void textComesAsUtf8WhateverTheFileEncoding();
    void badFiles_data();
    void badFiles();
    void truncatedFileFailsNamingIt();
    void fileRemovedBetweenListingAndOpening();
    void fileLockedByAWriterIsBusyNotDamaged_data();
    void fileLockedByAWriterIsBusyNotDamaged();
    void destroyingAnOpenTableClosesIt();
    void definitionsAreReadAgainOnlyWhenTheNameChanges();
};

// SQLite accepts nearly any words as a column type and keeps them as written, so the engine has to
// derive the field type, size and precision from that text. The rows mix upper and lower case
// because case must not matter.
void TestEngineTables::definitions_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("precision");
    // Size and precision default to 0, which is what types declared without a length must report.
    auto row = [](const char* declared, TFieldType type, int size = 0, int precision = 0) {
        QTest::addRow("%s is type %d", declared, int(type))
            << declared << int(type) << size << precision;
    };
    row("CHAR(5)", ftString, 5);
    row("varchar(20)", ftString, 20);
    row("ALPHA(30)", ftString, 30);
    row("STRING(8)", ftString, 8);
    row("SMALLINT", ftSmallint);
    row("Short", ftSmallint);
    row("INTEGER", ftInteger);
    row("INT", ftInteger);
    row("LONG", ftInteger);
    row("WORD", ftWord);
    row("BOOLEAN", ftBoolean);
    row("BOOL", ftBoolean);
    row("LOGICAL", ftBoolean);
    row("FLOAT", ftFloat);
    // A type name can consist of two words, so the text cannot be cut at the first blank.
    row("DOUBLE PRECISION", ftFloat);
    row("REAL", ftFloat);
    row("NUMBER", ftFloat);
    row("MONEY", ftCurrency);
    row("CURRENCY", ftCurrency);
    // For decimals Size holds the digits after the point and Precision the total, so DECIMAL(10,2)
    // gives 2 and 10. For strings Size is the length. The next two rows add blanks inside the
    // brackets and a declaration without a scale, which gives 0.
    row("DECIMAL(10,2)", ftBCD, 2, 10);
    row("NUMERIC( 12 , 4 )", ftBCD, 4, 12);
    row("BCD(8)", ftBCD, 0, 8);
    row("DATE", ftDate);
    row("TIME", ftTime);
    row("DATETIME", ftDateTime);
    row("TIMESTAMP", ftDateTime);
    row("BYTES(16)", ftBytes, 16);
    row("VARBYTES(16)", ftVarBytes, 16);
    row("AUTOINC", ftAutoInc);
    row("BLOB", ftBlob);
    row("BINARY", ftBlob);
    row("TEXT", ftMemo);
    row("MEMO", ftMemo);
    row("CLOB", ftMemo);
    row("GRAPHIC", ftGraphic);
    row("IMAGE", ftGraphic);
    row("FMTMEMO", ftFmtMemo);
    row("OLE", ftNativeOle);
    row("TYPEDBINARY", ftTypedBinary);
    row("BIGINT", ftLargeint);
    row("LARGEINT", ftLargeint);
    row("INT64", ftLargeint);
    row("GUID", ftGuid);
    row("UUID", ftGuid);
    row("", ftUnknown);
    // Beginning like a known name is not enough: VARCHAR2 is not taken for VARCHAR, nor UNSIGNED
    // BIG INT for an integer type.
    row("VARCHAR2(10)", ftUnknown);
    row("UNSIGNED BIG INT", ftUnknown);
}

void TestEngineTables::definitions() {
    QFETCH(QString, declared);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(int, precision);
    TableFixture fixture;
    // The extra column in front puts the tested one at index 1, so a Position counted from 1, or a
    // definition taken from the wrong column, would be noticed.
    fixture.addTable("t.db", {{"Before", "INTEGER"}, {"Column", declared.toStdString()}}, {});

    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    // Reading the definitions must not leave the table open.
    QVERIFY(!table->Active());
    QCOMPARE(table->FieldDefs().Count(), 2);
    const TFieldDef& def = table->FieldDefs()[1];
    QCOMPARE(def.Position, 1);
    QCOMPARE(def.Name, std::string("Column"));
    QCOMPARE(int(def.DataType), type);
    QCOMPARE(def.Size, size);
    QCOMPARE(def.Precision, precision);
}

void TestEngineTables::autoIncrementKeyIsTheKeywordNotTheText_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("type");
    // The keyword is in small letters and a comment stands before it, so a search for one fixed
    // phrase would miss it.
    QTest::newRow("an INTEGER PRIMARY KEY AUTOINCREMENT is an auto-increment")
        << "CREATE TABLE t (\"Id\" integer primary key /* key */ autoincrement, v TEXT)"
        << int(ftAutoInc);
    // Here the word is a column name, a default text and a comment, and the key has to stay a
    // plain integer. The line break before the closing bracket ends the SQL comment, which would
    // otherwise swallow the bracket.
    QTest::newRow("the word in a default, a comment or a name does not count")
        << "CREATE TABLE t (\"Id\" INTEGER PRIMARY KEY, \"AUTOINCREMENT\" TEXT DEFAULT "
           "'AUTOINCREMENT' -- AUTOINCREMENT\n)"
        << int(ftInteger);
}

void TestEngineTables::autoIncrementKeyIsTheKeywordNotTheText() {
    QFETCH(QString, sql);
    QFETCH(int, type);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString());
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    QCOMPARE(int(table->FieldDefs()[0].DataType), type);
    QCOMPARE(int(table->FieldDefs()[1].DataType), int(ftMemo));
}

// Columns of types without a typed form stand between ordinary ones. If one of them were dropped,
// Name would no longer be field 2 nor Count field 4, and the values would be read from the wrong
// columns.
void TestEngineTables::unknownTypesKeepFieldsAligned() {
    TableFixture fixture;
    fixture.addTable(
        "t.db",
        {{"Odd", ""},
         {"Pic", "GRAPHIC"},
         {"Name", "VARCHAR(10)"},
         {"Weird", "GEOMETRY"},
         {"Count", "INTEGER"}},
        {{std::int64_t{1}, FixtureBlob{"x"}, std::string("Ann"), 2.5, std::int64_t{7}}});
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->SetActive(true);
    QCOMPARE(table->FieldCount(), 5);
    for (int i = 0; i < 5; ++i) QCOMPARE(table->Fields(i).FieldName(), table->FieldDefs()[i].Name);
    QCOMPARE(render(table->Fields(2)), QByteArray("bytes:Ann"));
    QCOMPARE(render(table->Fields(4)), QByteArray("int:7"));
    QCOMPARE(render(table->Fields(0)), QByteArray("type 0"));
}

void TestEngineTables::values_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("literal");  // the stored value as an SQL literal
    QTest::addColumn<QByteArray>("expected");
    // A value not in its form is named with its record, the only one here.
    const QByteArray notInForm =
        "engine error:Stored value is not in the form of its field's type.\nField: V\nTable: "
        "<path>\nRecord: 1\nValue: ";
    // This text ends where the path belongs, and values() appends it. The text above carries a
    // <path> mark instead, since the record and value lines follow the path.
    const QByteArray outOfRange =
        "engine error:Stored value is out of its field's range.\nField: V\nTable: ";

    QTest::newRow("null is null for every type") << "DATE"
                                                 << "NULL" << QByteArray("null");
    QTest::newRow("a string gives its bytes") << "VARCHAR(10)"
                                              << "'Zoë'" << QByteArray("bytes:Zo\xc3\xab");
    // The cast builds a text with a NUL inside, which a quoted literal cannot easily hold. The
    // expected length of 9 is given explicitly: 6 bytes of prefix and 3 of value.
    QTest::newRow("a memo gives every byte, NUL included")
        << "MEMO"
        << "CAST(X'610062' AS TEXT)" << QByteArray("bytes:a\0b", 9);
    QTest::newRow("a blob in a string column gives its bytes")
        << "VARCHAR(10)"
        << "X'4142'" << QByteArray("bytes:AB");
    // SQLite gives a column declared MEMO numeric affinity, so '0012' is stored as the integer 12.
    // The leading zeros are gone before the engine reads the value.
    QTest::newRow("numeric-looking text in a memo reads as SQLite's text of the number")
        << "MEMO"
        << "'0012'" << QByteArray("bytes:12");
    QTest::newRow("a real in a string column reads as SQLite's text of it")
        << "ALPHA(10)"
        << "1.5" << QByteArray("bytes:1.5");
    QTest::newRow("a smallint at its lower end") << "SMALLINT"
                                                 << "-32768" << QByteArray("int:-32768");
    QTest::newRow("a smallint beyond its range") << "SMALLINT"
                                                 << "32768" << outOfRange;
    QTest::newRow("a word at its upper end") << "WORD"
                                             << "65535" << QByteArray("int:65535");
    QTest::newRow("a negative word") << "WORD"
                                     << "-1" << outOfRange;
    QTest::newRow("an integer at its upper end") << "INTEGER"
                                                 << "2147483647" << QByteArray("int:2147483647");
    QTest::newRow("an integer beyond its range") << "INTEGER"
                                                 << "2147483648" << outOfRange;
    // SQLite stores a text it cannot convert as text even in an INTEGER column, so the engine has
    // to check each value and cannot rely on the declared type.
    QTest::newRow("text in an integer column") << "INTEGER"
                                               << "'abc'" << notInForm + "abc";
    QTest::newRow("a real in an integer column") << "INTEGER"
                                                 << "1.5" << notInForm + "1.5";
    // This is 2 to the power of 32. Cut to 32 bits it would become 0, so it has to be refused
    // rather than shortened.
    QTest::newRow("an auto-increment beyond 32 bits") << "AUTOINC"
                                                      << "4294967296" << outOfRange;
    QTest::newRow("a boolean takes any integer") << "BOOLEAN"
                                                 << "2" << QByteArray("int:2");
    QTest::newRow("text in a boolean column") << "BOOLEAN"
                                              << "'yes'" << notInForm + "yes";
    QTest::newRow("a float from a real") << "FLOAT"
                                         << "0.1" << QByteArray("float:0.1");
    QTest::newRow("a currency from an integer") << "MONEY"
                                                << "12" << QByteArray("float:12");
    QTest::newRow("text in a float column") << "FLOAT"
                                            << "'x1'" << notInForm + "x1";
    // Numeric affinity turns this text into a real. Its shortest digits bring back 15 with scale
    // 5, without the binary rounding error a longer expansion would show.
    QTest::newRow("a decimal written as text stays its shortest decimal")
        << "DECIMAL(10,5)"
        << "'0.00015'" << QByteArray("dec:15e-5");
    // SQLite stores this as a real, which keeps about 17 digits: 12345678901234567, filled up with
    // three zeros to the size of the number. The scale is then 0, not the declared 4.
    QTest::newRow("a decimal too long for a real keeps the real's shortest digits")
        << "DECIMAL(30,4)"
        << "'-12345678901234567890.1234'" << QByteArray("dec:-12345678901234567000e-0");
    QTest::newRow("a decimal of tiny magnitude") << "DECIMAL(30,20)"
                                                 << "'-1.5E-7'" << QByteArray("dec:-15e-8");
    // This is the lowest 64-bit integer. Its magnitude does not fit a signed 64-bit number, so the
    // sign cannot simply be removed by negating it.
    QTest::newRow("a decimal from an integer")
        << "NUMERIC(20,0)"
        << "-9223372036854775808" << QByteArray("dec:-9223372036854775808e-0");
    // The value is too large for a 64-bit integer and stays a real, written out in full as a 1 and
    // 22 zeros.
    QTest::newRow("a decimal from a large real")
        << "BCD(30)"
        << "1e22" << QByteArray("dec:10000000000000000000000e-0");
    QTest::newRow("a decimal text that is no number") << "DECIMAL(10,2)"
                                                      << "'1.2.3'" << notInForm + "1.2.3";
    // The blob's single byte is the character 1, yet a blob is refused in a decimal column even
    // when its bytes would read as a number.
    QTest::newRow("a blob in a decimal column") << "DECIMAL(10,2)"
                                                << "X'31'" << notInForm + "1";
    QTest::newRow("a leap day") << "DATE"
                                << "'2024-02-29'" << QByteArray("when:2024-2-29");
    QTest::newRow("a day that does not exist") << "DATE"
                                               << "'2023-02-29'" << notInForm + "2023-02-29";
    // The digits would make a valid day, but a date has to be stored as text.
    QTest::newRow("a date given as a number") << "DATE"
                                              << "20240229" << notInForm + "20240229";
    // Seconds may be left out and then count as 0, as do the milliseconds.
    QTest::newRow("a time of hours and minutes") << "TIME"
                                                 << "'07:05'" << QByteArray("when:7:5:0.0");
    QTest::newRow("a time with milliseconds")
        << "TIME"
        << "'23:59:58.123'" << QByteArray("when:23:59:58.123");
    QTest::newRow("a time past midnight") << "TIME"
                                          << "'24:00'" << notInForm + "24:00";
    QTest::newRow("a date-time with a blank")
        << "DATETIME"
        << "'1999-12-31 23:59:59'" << QByteArray("when:1999-12-31 23:59:59.0");
    QTest::newRow("a date-time with a T")
        << "TIMESTAMP"
        << "'2000-01-01T00:00'" << QByteArray("when:2000-1-1 0:0:0.0");
    // Seconds are optional in a date-time but the time is not, so a date alone is refused and not
    // taken as midnight.
    QTest::newRow("a date alone in a date-time column")
        << "DATETIME"
        << "'2000-01-01'" << notInForm + "2000-01-01";
}

void TestEngineTables::values() {
    QFETCH(QString, declared);
    QFETCH(QString, literal);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql("t.db", "CREATE TABLE t (\"V\" " + declared.toStdString() +
                               "); INSERT INTO t VALUES (" + literal.toStdString() + ");");
    const QByteArray path = QByteArray::fromStdString(fixture.dataFolder() + "/t.db");
    // The mark is looked for first because both kinds of error text begin with "engine error:".
    // Texts with the mark get the path in place of it, and range errors get it appended. Ordinary
    // values stay as they are.
    if (expected.contains("<path>"))
        expected.replace("<path>", path);
    else if (expected.startsWith("engine error:"))
        expected += path;

    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->SetActive(true);
    QVERIFY(!table->Eof());
    QCOMPARE(render(table->Fields(0)), expected);
}

// The literal holding the tab and the letter is split from the words after it because the a of
// "and" is a hexadecimal digit and would be read as part of the \xa9 escape.
void TestEngineTables::aValueNotInItsFormNamesItsRecordAndItsValueCut() {
    TableFixture fixture;
    // 38 bytes, a tab, then a two-byte letter across the 40th byte: it goes whole.
    const std::string text = std::string(38, 'a') +
                             "\t\xc3\xa9"
                             "and more past the cut";
    fixture.runSql("t.db",
                   "CREATE TABLE t (\"V\" DATETIME); INSERT INTO t VALUES "
                   "('2000-01-01 00:00'), ('2000-01-02 00:00'), ('" +
                       text + "');");
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->SetActive(true);
    // The first two values are valid. Moving to the third record raises nothing, and the error
    // comes when its field is read.
    table->Next();
    table->Next();
    // With the tab 39 bytes are used, and the letter takes bytes 40 and 41. A cut at 40 would
    // split it, so the value ends before it. The tab appears as \x09, written out after the length
    // was counted. Records are numbered from 1, so two steps forward give 3.
    QCOMPARE(render(table->Fields(0)),
             "engine error:Stored value is not in the form of its field's type.\nField: V\n"
             "Table: " +
                 QByteArray::fromStdString(fixture.dataFolder()) +
                 "/t.db\nRecord: 3\nValue: " + QByteArray(38, 'a') + "\\x09");
}

void TestEngineTables::recordsComeInStoredOrderAndFilesStayUntouched() {
    TableFixture fixture;
    fixture.addTable("people.db", {{"Name", "VARCHAR(10)"}, {"Age", "SMALLINT"}},
                     {{std::string("Zed"), std::int64_t{30}},
                      {std::string("Amy"), std::monostate{}},
                      {std::string("Bob"), std::int64_t{-4}}});
    fixture.addTable("empty.db", {{"Name", "VARCHAR(10)"}}, {});
    std::string path = fixture.dataFolder() + "/people.db";
    // The bytes are taken before the session exists, so any write made while listing, opening,
    // reading or closing shows in the comparison at the end.
    QByteArray before = readWholeFile(path);

    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("people.db");
    table->SetActive(true);
    QCOMPARE(table->RecordCount(), 3);
    QByteArrayList lines;
    for (; !table->Eof(); table->Next())
        lines << render(table->Fields(0)) + "|" + render(table->Fields(1));
    // This is the order of insertion. Sorted by name, Amy would come first.
    QCOMPARE(lines, (QByteArrayList{"bytes:Zed|int:30", "bytes:Amy|null", "bytes:Bob|int:-4"}));
    // Next at the end must be harmless and leave the table at the end.
    table->Next();
    QVERIFY(table->Eof());
    // The table is closed first because setting another name on an open table throws.
    table->SetActive(false);

    table->SetTableName("empty.db");
    table->SetActive(true);
    QVERIFY(table->Eof());
    QCOMPARE(table->RecordCount(), 0);
    table->SetActive(false);
    // The session is closed before the files are compared, so changes made on closing are caught
    // too. The folder listing that follows would also show a journal or other side file left by
    // SQLite.
    session.SetActive(false);

    QCOMPARE(readWholeFile(path), before);
    QCOMPARE(QDir(QString::fromStdString(fixture.dataFolder())).entryList(QDir::Files),
             (QStringList{"empty.db", "people.db"}));
}

void TestEngineTables::tableIsFoundByFileNameOrAsTheOnlyTable_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");
    // The file is orders.db and the matching table is ORDERS. It was created second, so taking the
    // first table in the file would give "wrong".
    QTest::newRow("the table named after the file wins, letter case ignored")
        << "CREATE TABLE other (v TEXT); CREATE TABLE \"ORDERS\" (v TEXT);"
           "INSERT INTO other VALUES ('wrong'); INSERT INTO \"ORDERS\" VALUES ('right');"
        << QByteArray("bytes:right");
    // The table's name contains a double quote, a semicolon and a blank, so the engine's own SQL
    // has to quote it properly.
    QTest::newRow("the only table serves whatever its name")
        << "CREATE TABLE \"we\"\"ird; name\" (v TEXT); INSERT INTO \"we\"\"ird; name\" "
           "VALUES ('only');"
        << QByteArray("bytes:only");
    // A view carries the file's name but must not be chosen. The AUTOINCREMENT table is dropped
    // again, yet SQLite keeps its internal sqlite_sequence table, which must not count as a second
    // candidate. The remaining table is WITHOUT ROWID, so reading it cannot depend on a rowid.
    QTest::newRow("views and internal tables do not count")
        << "CREATE TABLE data (v TEXT PRIMARY KEY) WITHOUT ROWID; CREATE VIEW orders AS "
           "SELECT 'view' AS v; CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT);"
           "DROP TABLE seq; INSERT INTO data VALUES ('table');"
        << QByteArray("bytes:table");
}

void TestEngineTables::tableIsFoundByFileNameOrAsTheOnlyTable() {
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql("orders.db", sql.toStdString());
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("orders.db");
    table->SetActive(true);
    QCOMPARE(render(table->Fields(0)), expected);
}

void TestEngineTables::textComesAsUtf8WhateverTheFileEncoding_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("a UTF-8 file") << "UTF-8";
    QTest::newRow("a little-endian UTF-16 file") << "UTF-16le";
    QTest::newRow("a big-endian UTF-16 file") << "UTF-16be";
}

void TestEngineTables::textComesAsUtf8WhateverTheFileEncoding() {
    QFETCH(QString, encoding);
    TableFixture fixture;
    fixture.runSql("orders.db",
                   "PRAGMA encoding = '" + encoding.toStdString() +
                       "'; CREATE TABLE other (v TEXT);"
                       "CREATE TABLE \"Orders\" (\"Größe\" VARCHAR(10), \"Note\" MEMO);"
                       "INSERT INTO \"Orders\" VALUES ('Zoë', 'a' || char(0) || 'é');");
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("orders.db");
    table->UpdateFieldDefs();
    QCOMPARE(table->FieldDefs().Count(), 2);
    QCOMPARE(table->FieldDefs()[0].Name, std::string("Größe"));
    QCOMPARE(int(table->FieldDefs()[0].DataType), int(ftString));
    QCOMPARE(table->FieldDefs()[0].Size, 10);
    table->SetActive(true);
    QCOMPARE(render(table->Fields(0)), QByteArray("bytes:Zo\xc3\xab"));
    // After the 6 bytes of prefix come a, a NUL and the two bytes of the letter, 10 in all.
    QCOMPARE(render(table->Fields(1)), QByteArray("bytes:a\0\xc3\xa9", 10));
}

void TestEngineTables::badFiles_data() {
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QByteArray>("expected");  // <dir> stands for the data folder
    QTest::newRow("a file that is not a table file names the file")
        << "notes.db" << QByteArray("File is not a table file.\nFile: <dir>/notes.db");
    QTest::newRow("a file with two candidate tables names the file")
        << "two.db"
        << QByteArray("File holds several tables and none is named after it.\nFile: <dir>/two.db");
    // SQLite treats a file of zero bytes as a valid, empty database, so this file is reported as
    // holding no table and not as a foreign file.
    QTest::newRow("a file without a table names the file")
        << "none.db" << QByteArray("File holds no table.\nFile: <dir>/none.db");
    // SQLite's reason for a header it cannot read changed between the two
    // generations the engine is built with.
    const QByteArray headerReason = sqlite3_libversion_number() >= 3026000
                                        ? "file is not a database"
                                        : "unsupported file format";
    QTest::newRow("a file with a damaged header names the file")
        << "damaged.db"
        << "Table file is damaged.\n" + headerReason + "\nFile: <dir>/damaged.db";
    QTest::newRow("a missing file names the table")
        << "absent.db" << QByteArray("Table does not exist.\nTable: <dir>/absent.db");
    // The message repeats the name as it was given, not joined to the folder as it is for the
    // absent table.
    QTest::newRow("a table name that leaves the folder is refused")
        << "../aliases.ini" << QByteArray("Invalid table name.\nTable: ../aliases.ini");
}

void TestEngineTables::badFiles() {
    QFETCH(QString, tableName);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.writeFile("userdata/notes.db", "just some notes\n");
    fixture.runSql("two.db", "CREATE TABLE a (v); CREATE TABLE b (v);");
    fixture.writeFile("userdata/none.db", "");
    fixture.addTable("damaged.db", {{"V", "TEXT"}}, {{std::string("x")}});
    {
        QFile file(QString::fromStdString(fixture.dataFolder() + "/damaged.db"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The first 16 bytes of an SQLite file are its signature, and the header is 100 bytes
        // long. Overwriting the 84 bytes after the signature keeps the file recognizable, so it
        // has to be reported as damaged and not as no table file.
        file.seek(16);
        file.write(QByteArray(84, '\xff'));  // the rest of the header
    }
    expected.replace("<dir>", QByteArray::fromStdString(fixture.dataFolder()));

    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName(tableName.toStdString());
    QCOMPARE(engineErrorOf([&] { table->UpdateFieldDefs(); }), expected);
    // Opening directly must give the same message as reading the definitions, even right after a
    // first failure on the same table object.
    QCOMPARE(engineErrorOf([&] { table->SetActive(true); }), expected);
    QVERIFY(!table->Active());
}

void TestEngineTables::truncatedFileFailsNamingIt() {
    TableFixture fixture;
    std::vector<std::vector<FixtureValue>> rows;
    // 200 rows of 100 characters need at least 20,000 bytes, so cutting the file to 2048 keeps the
    // header but loses most of the records.
    for (int i = 0; i < 200; ++i) rows.push_back({std::string(100, char('a' + i % 26))});
    fixture.addTable("cut.db", {{"V", "TEXT"}}, rows);
    std::string path = fixture.dataFolder() + "/cut.db";
    QVERIFY(QFile::resize(QString::fromStdString(path), 2048));

    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("cut.db");
    // Opening and reading both run inside the action because the damage may be noticed at either
    // point, and the message has to be the same.
    QByteArray error = engineErrorOf([&] {
        table->SetActive(true);
        for (; !table->Eof(); table->Next()) table->Fields(0).AsBytes();
    });
    QCOMPARE(error, "Table file is damaged.\ndatabase disk image is malformed\nFile: " +
                        QByteArray::fromStdString(path));
}

void TestEngineTables::fileRemovedBetweenListingAndOpening() {
    TableFixture fixture;
    fixture.addTable("gone.db", {{"V", "TEXT"}}, {});
    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    QCOMPARE(list.size(), std::size_t{1});
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName(list.front());
    table->UpdateFieldDefs();
    // The definitions have been read by now. They must not hide that the file is gone when the
    // table is opened.
    QVERIFY(QFile::remove(QString::fromStdString(fixture.dataFolder() + "/gone.db")));
    QCOMPARE(engineErrorOf([&] { table->SetActive(true); }),
             "Table does not exist.\nTable: " +
                 QByteArray::fromStdString(fixture.dataFolder() + "/gone.db"));
}

void TestEngineTables::fileLockedByAWriterIsBusyNotDamaged_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("a plain file") << "";
    QTest::newRow("an encrypted file whose password the session holds") << "s3cret";
}

void TestEngineTables::fileLockedByAWriterIsBusyNotDamaged() {
    QFETCH(QString, password);
    TableFixture fixture;
    fixture.addTable("busy.db", {{"V", "TEXT"}}, {{std::string("x")}}, password.toStdString());
    std::string path = fixture.dataFolder() + "/busy.db";
    FixtureConnection writer = fixture.openWritable("busy.db", password.toStdString());
    // An exclusive transaction keeps other connections from reading the file until it ends, which
    // stands in for a program in the middle of writing.
    QCOMPARE(sqlite3_exec(writer.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    EngineSession session;
    // The password is added for the plain file too, so holding one must not hinder opening a file
    // that needs none.
    session.AddPassword("s3cret");
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("busy.db");
    // An encrypted file that cannot be read could be mistaken for one with a wrong password or
    // with damage. Both rows expect the lock to be named as the reason.
    QCOMPARE(
        engineErrorOf([&] { table->UpdateFieldDefs(); }),
        "Cannot read the table.\ndatabase is locked\nTable: " + QByteArray::fromStdString(path));

    QCOMPARE(sqlite3_exec(writer.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // The same table object opens once the lock is released, so the earlier failure must not stick
    // to it.
    table->SetActive(true);
    QCOMPARE(render(table->Fields(0)), QByteArray("bytes:x"));
}

void TestEngineTables::destroyingAnOpenTableClosesIt() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    // The session lives on the heap so that the test can destroy it while a table made by it still
    // exists.
    auto session = std::make_unique<EngineSession>();
    auto table = session->CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->SetActive(true);
    table.reset();

    // A table that outlives its session refuses to work instead of crashing.
    table = session->CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->SetActive(true);
    session.reset();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->Next());
}

void TestEngineTables::definitionsAreReadAgainOnlyWhenTheNameChanges() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"Old", "INTEGER"}}, {{std::int64_t{1}}});
    fixture.addTable("other.db", {{"Other", "TEXT"}}, {});
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    QVERIFY(QFile::remove(QString::fromStdString(fixture.dataFolder() + "/t.db")));
    fixture.addTable("t.db", {{"New", "TEXT"}}, {});

    // Setting the name it already has is no change, so the definitions read before are kept,
    // although the file now has a different column.
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    QCOMPARE(table->FieldDefs()[0].Name, std::string("Old"));
    // Going to another name and back counts as a change, so the next update reads the new file.
    table->SetTableName("other.db");
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    QCOMPARE(table->FieldDefs()[0].Name, std::string("New"));

    table->SetActive(true);
    // The refused change must also leave the old name in place.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->SetTableName("other.db"));
    QCOMPARE(table->TableName(), std::string("t.db"));
    table->SetActive(false);

    // After an open that failed, the definitions are read anew.
    QVERIFY(QFile::remove(QString::fromStdString(fixture.dataFolder() + "/t.db")));
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, table->SetActive(true));
    fixture.addTable("t.db", {{"Newer", "TEXT"}}, {});
    // The name has not changed since the last update, so without the failed open this call would
    // still give New.
    table->UpdateFieldDefs();
    QCOMPARE(table->FieldDefs()[0].Name, std::string("Newer"));
}

READER_AWARE_TEST_MAIN(TestEngineTables)
#include "TestEngineTables.moc"
