/*
 * Builds small SQLite files whose schema entries contradict their statements, reads them through
 * an engine session and checks the text that comes back. A file is spoilt either by patching one
 * byte on disk or by an UPDATE of sqlite_master in the SQL that makes it. One shared helper
 * recognises the refusal, while a last group of files must still give its rows, so a check that
 * refuses too much fails as well.
 */
#include <QtTest>
#include <string>

#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "TableText.h"
#include "datalayer/EngineSession.h"

// SQLite builds a table from every schema entry whose statement creates one,
// whatever the entry's type column says; an entry typed as anything else
// must not hide its table from the choice of the file's table.
class TestSchemaEntryTypes : public QObject {
    Q_OBJECT

private slots:
    void aTableEntryWithOneByteOfItsTypeChangedIsDamaged();
    // Qt Test runs a slot whose name ends in _data before the slot it is named after, then calls
    // that one once per row, so both names have to change together.
    void anEntryWhoseTypeDisagreesWithItsStatementIsDamaged_data();
    void anEntryWhoseTypeDisagreesWithItsStatementIsDamaged();
    void entryTypesSqliteWritesAreRead_data();
    void entryTypesSqliteWritesAreRead();
};

namespace {

QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
    return file.readAll();
}

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

// Whether read is the refusal of the file at path as damaged: the engine's
// own, or that of an SQLite which checks an entry's type as it loads the
// schema (3.46, Debian 13) and refuses the entry named entry itself.
bool isRefusedAsDamaged(const QByteArray& read, const std::string& path, const QByteArray& entry) {
    const QByteArray file = "\nFile: " + QByteArray::fromStdString(path);
    // Whole texts are compared, so rows, a different error or a message about another entry or
    // file all count as no refusal.
    return read == "Table file is damaged.\ndatabase disk image is malformed" + file ||
           read == "Table file is damaged.\nmalformed database schema (" + entry + ")" + file;
}

}  // namespace

void TestSchemaEntryTypes::aTableEntryWithOneByteOfItsTypeChangedIsDamaged() {
    TableFixture fixture;
    fixture.runSql("t.db",
                   "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'), ('y'); "
                   "CREATE TABLE other(w TEXT); INSERT INTO other VALUES('z');");
    const std::string path = fixture.dataFolder() + "/t.db";
    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), QByteArray("x\ny\n"));

    // t's entry is stored as its type, name, table name, root page and
    // statement, one after another: its type becomes "tablf".
    QByteArray bytes = readFile(path);
    // The pattern is "table" + "t" + "t"; the second table's entry reads "tableotherother" and
    // cannot match.
    const qsizetype entry = bytes.indexOf("tablett");
    QVERIFY(entry > 0);
    QCOMPARE(bytes.indexOf("tablett", entry + 1), -1);
    // Offset 4 is the e of "table". One letter replaces another, so the lengths stored in the
    // record still fit and only the type is wrong.
    bytes[entry + 4] = 'f';
    writeFile(path, bytes);

    EngineSession later;
    const QByteArray read = readAll(later, "t.db");
    QVERIFY2(isRefusedAsDamaged(read, path, "t"), read.constData());
}

void TestSchemaEntryTypes::anEntryWhoseTypeDisagreesWithItsStatementIsDamaged_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("entry");  // the entry whose type is changed
    // The rows give this as a bare literal, which Qt Test stores as a QString; the entry has to be
    // spelt out as a QByteArray to match its column.
    QTest::addColumn<QString>("type");
    const QString namedAndOther =
        "CREATE TABLE T(v TEXT); INSERT INTO T VALUES('x'), ('y'); "
        "CREATE TABLE Other(w TEXT); INSERT INTO Other VALUES('z');";
    QTest::newRow("the table named after the file, its type misspelt")
        << namedAndOther << QByteArray("T") << "tablf";
    // If b were passed over because of its type, a would look like the file's only table and its x
    // would be returned.
    QTest::newRow("the second of two tables neither named after the file, its type misspelt")
        << "CREATE TABLE a(v TEXT); INSERT INTO a VALUES('x'); "
           "CREATE TABLE b(w TEXT); INSERT INTO b VALUES('y');"
        << QByteArray("b") << "tablf";
    QTest::newRow("a table typed as an index") << namedAndOther << QByteArray("T") << "index";
    QTest::newRow("a table typed as a view") << namedAndOther << QByteArray("T") << "view";
    QTest::newRow("a table typed as a trigger") << namedAndOther << QByteArray("T") << "trigger";
    QTest::newRow("a table with an empty type") << namedAndOther << QByteArray("T") << "";
    // "tables" begins with "table", so comparing only the first five letters would let it through.
    QTest::newRow("the only table with a type no entry has")
        << "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x');" << QByteArray("t") << "tables";
    // From here on the entry of T stays intact and another one is wrong: the file is refused all
    // the same.
    QTest::newRow("an index typed as a table")
        << namedAndOther + "CREATE INDEX i ON T(v);" << QByteArray("i") << "table";
    QTest::newRow("a view typed as an index")
        << namedAndOther + "CREATE VIEW w AS SELECT v FROM T;" << QByteArray("w") << "index";
    QTest::newRow("a trigger typed as a view")
        << namedAndOther + "CREATE TRIGGER r AFTER INSERT ON T BEGIN SELECT 1; END;"
        << QByteArray("r") << "view";
}

void TestSchemaEntryTypes::anEntryWhoseTypeDisagreesWithItsStatementIsDamaged() {
    QFETCH(QString, sql);
    QFETCH(QByteArray, entry);
    QFETCH(QString, type);
    TableFixture fixture;
    // writable_schema lets the UPDATE reach sqlite_master. Both are appended to the row's SQL,
    // which therefore has to end in a semicolon, and entry must match the stored name in letter
    // case too.
    fixture.runSql("t.db", sql.toStdString() +
                               " PRAGMA writable_schema = ON; UPDATE sqlite_master SET type = '" +
                               type.toStdString() + "' WHERE name = '" + entry.toStdString() +
                               "';");
    EngineSession session;
    const QByteArray read = readAll(session, "t.db");
    QVERIFY2(isRefusedAsDamaged(read, fixture.dataFolder() + "/t.db", entry), read.constData());
}

void TestSchemaEntryTypes::entryTypesSqliteWritesAreRead_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");
    // UNIQUE makes SQLite add an index entry of its own that has no statement, which must not
    // count as a disagreement.
    QTest::newRow("a table with an index of its key, an index, a view and a trigger")
        << "CREATE TABLE t(v TEXT UNIQUE); INSERT INTO t VALUES('x'), ('y'); "
           "CREATE TABLE other(w TEXT); CREATE INDEX i ON other(w); "
           "CREATE VIEW u AS SELECT w FROM other; "
           "CREATE TRIGGER r AFTER INSERT ON other BEGIN SELECT 1; END;"
        << QByteArray("x\ny\n");
    // SQLite compares an entry's type without regard to letter case.
    QTest::newRow("the only table's type in capitals")
        << "CREATE TABLE u(v TEXT); INSERT INTO u VALUES('x'); PRAGMA writable_schema = ON; "
           "UPDATE sqlite_master SET type = 'TABLE';"
        << QByteArray("x\n");
}

void TestSchemaEntryTypes::entryTypesSqliteWritesAreRead() {
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString());
    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), expected);
}

READER_AWARE_TEST_MAIN(TestSchemaEntryTypes)
#include "TestSchemaEntryTypes.moc"
