#include <sqlite3.h>
#include <unistd.h>

#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "TableText.h"
#include "client/ReaderClient.h"
#include "datalayer/EngineSession.h"
#include "ground/TableFiles.h"

namespace {

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
}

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

// Rows (N, 'record N') for N from 1 to count, in one statement.
std::string numberedRows(const std::string& table, int count, const std::string& text = "record ") {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") INSERT INTO " + table + " SELECT i, '" + text +
           "' || i FROM n;";
}

// Makes t.db, 500 records (N, 'record N'), with the journal of a
// transaction under way beside it, as a writer that stopped mid-way leaves
// it: the file itself stays as it was. Gives the journal's bytes.
QByteArray leaveUnfinishedJournal(TableFixture& fixture) {
    fixture.runSql("t.db", "PRAGMA page_size = 512; CREATE TABLE t(N INTEGER, T TEXT);" +
                               numberedRows("t", 500));
    const std::string path = fixture.dataFolder() + "/t.db";
    QByteArray journal;
    {
        FixtureConnection writer = fixture.openWritable("t.db");
        exec(writer.get(), "PRAGMA cache_size = 1; BEGIN; UPDATE t SET T = 'half-written';");
        journal = readFile(path + "-journal");
        exec(writer.get(), "ROLLBACK");
    }
    writeFile(path + "-journal", journal);
    return journal;
}

// The second column of each record read before the table failed, and the
// failure's message.
struct ReadUntilFailure {
    QStringList texts;
    QByteArray failure;
};

// Reads the table of the file tableName through table, calling change once
// after its first record.
ReadUntilFailure readChangingOnce(TTable& table, const std::string& tableName,
                                  const std::function<void()>& change) {
    ReadUntilFailure read;
    table.SetDatabaseName("UserData");
    table.SetTableName(tableName);
    try {
        table.SetActive(true);
        for (; !table.Eof(); table.Next()) {
            read.texts.append(QString::fromStdString(std::string(table.Fields(1).AsBytes())));
            if (read.texts.size() == 1) change();
        }
    } catch (const EDBEngineError& error) {
        read.failure = QByteArray::fromStdString(error.Message());
    }
    return read;
}

}  // namespace

// What a table read gives: the records of one state of its file, never
// more than the file can hold, or a failure that names the file and says
// what is wrong with it.
class TestReadConsistency : public QObject {
    Q_OBJECT
private slots:
    void aTableChangedUnderTheReadFailsAsChanged_data();
    void aTableChangedUnderTheReadFailsAsChanged();
    void soundTablesCloseToTheBoundsAreReadWhole_data();
    void soundTablesCloseToTheBoundsAreReadWhole();
    void aSchemaEntryNamingAnotherTableThanItsStatementIsDamage_data();
    void aSchemaEntryNamingAnotherTableThanItsStatementIsDamage();
    void aTransactionLeftInTheJournalMeansTheTableIsBeingWritten();
    void aJournalRemovedSinceItWasHandedOverIsNoTransaction();
    void aWriterThatHonoursLocksWaitsTillTheTableIsRead_data();
    void aWriterThatHonoursLocksWaitsTillTheTableIsRead();
};

enum class Writer {
    CheckpointingIntoALoglessFile,  // WAL mode, its log gone: read with no lock
    LoggingBesideALoglessFile,      // the same, its changes left in a new log
    CopyingAnotherFileOver,         // truncates and writes, ignoring locks
};
Q_DECLARE_METATYPE(Writer)

void TestReadConsistency::aTableChangedUnderTheReadFailsAsChanged_data() {
    QTest::addColumn<Writer>("writer");
    QTest::newRow("a program writing a WAL-mode file and writing its log back")
        << Writer::CheckpointingIntoALoglessFile;
    QTest::newRow("a program writing a WAL-mode file into its log")
        << Writer::LoggingBesideALoglessFile;
    QTest::newRow("another file copied over the table file") << Writer::CopyingAnotherFileOver;
}

void TestReadConsistency::aTableChangedUnderTheReadFailsAsChanged() {
    QFETCH(Writer, writer);
    TableFixture fixture;
    const bool wal = writer != Writer::CopyingAnotherFileOver;
    // More records than a few batches hold: the reader is mid-table when
    // the file changes.
    fixture.runSql("t.db", std::string(wal ? "PRAGMA journal_mode = WAL;" : "") +
                               "CREATE TABLE t(N INTEGER, T TEXT);" + numberedRows("t", 5000));
    fixture.runSql("other.db",
                   "CREATE TABLE t(N INTEGER, T TEXT);" + numberedRows("t", 5000, "other "));
    const std::string path = fixture.dataFolder() + "/t.db";
    const QByteArray other = readFile(fixture.dataFolder() + "/other.db");

    FixtureConnection keeper;
    const auto change = [&] {
        if (wal) {
            keeper = fixture.openWritable("t.db");
            exec(keeper.get(), "PRAGMA wal_autocheckpoint = 0; UPDATE t SET T = 'changed';");
            if (writer == Writer::CheckpointingIntoALoglessFile)
                exec(keeper.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        } else {
            writeFile(path, other);
        }
    };
    EngineSession session;
    const ReadUntilFailure read = readChangingOnce(*session.CreateTable(), "t.db", change);
    QCOMPARE(read.failure,
             "Table file changed while it was read.\nFile: " + QByteArray::fromStdString(path));
    // Every line handed out came from the file as it was when the read began.
    for (qsizetype i = 0; i < read.texts.size(); ++i)
        QCOMPARE(read.texts[i], QStringLiteral("record %1").arg(i + 1));
    // Read again, the file is read whole as it is now.
    keeper.reset();
    EngineSession again;
    QCOMPARE(readAll(again, "t.db").count('\n'), 5000);
}

void TestReadConsistency::soundTablesCloseToTheBoundsAreReadWhole_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("records");
    // Records written before a column was added give its default, which the
    // file holds once.
    QTest::newRow("a long default of a column added later")
        << "CREATE TABLE t(N INTEGER); "
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "INSERT INTO t SELECT i FROM n; "
           "ALTER TABLE t ADD COLUMN T TEXT DEFAULT '" +
               QString(300, 'd') + "';"
        << 3000;
    QTest::newRow("UTF-16 text that grows by half in UTF-8")
        << "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(N INTEGER, T TEXT); "
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO t SELECT i, replace(printf('%.300c', '_'), '_', '\u20ac') FROM n;"
        << 2000;
    QTest::newRow("the smallest records there are")
        << "CREATE TABLE t(N INTEGER, T TEXT); "
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
           "INSERT INTO t(rowid) SELECT i FROM n;"
        << 20000;
}

void TestReadConsistency::soundTablesCloseToTheBoundsAreReadWhole() {
    QFETCH(QString, sql);
    QFETCH(int, records);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString());
    EngineSession session;
    const QByteArray text = readAll(session, "t.db");
    QCOMPARE(text.count('\n'), records);
    QVERIFY2(!text.startsWith("Table file"), text.left(200).constData());
    auto counted = session.CreateTable();
    counted->SetDatabaseName("UserData");
    counted->SetTableName("t.db");
    counted->SetActive(true);
    QCOMPARE(counted->RecordCount(), records);
}

void TestReadConsistency::aSchemaEntryNamingAnotherTableThanItsStatementIsDamage_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("the entry's name and table name")
        << "UPDATE sqlite_master SET name = 'y', tbl_name = 'y'";
    QTest::newRow("the entry's table name") << "UPDATE sqlite_master SET tbl_name = 'y'";
    QTest::newRow("the name in its statement")
        << "UPDATE sqlite_master SET sql = 'CREATE TABLE \"y\"(v TEXT)'";
}

void TestReadConsistency::aSchemaEntryNamingAnotherTableThanItsStatementIsDamage() {
    QFETCH(QString, change);
    TableFixture fixture;
    fixture.runSql("x.db",
                   "CREATE TABLE x(v TEXT); INSERT INTO x VALUES('a'), ('b'), ('c'); "
                   "PRAGMA writable_schema = ON; " +
                       change.toStdString() + ";");
    EngineSession session;
    const QByteArray read = readAll(session, "x.db");
    // SQLite's own reason, where it has one, depends on its version.
    QVERIFY2(read.startsWith("Table file is damaged.\n"), read.constData());
    QVERIFY2(read.endsWith("\nFile: " + QByteArray::fromStdString(fixture.dataFolder() + "/x.db")),
             read.constData());
}

void TestReadConsistency::aTransactionLeftInTheJournalMeansTheTableIsBeingWritten() {
    TableFixture fixture;
    const QByteArray journal = leaveUnfinishedJournal(fixture);
    const std::string path = fixture.dataFolder() + "/t.db";
    QVERIFY(journal.size() > 512);

    EngineSession session;
    QCOMPARE(readAll(session, "t.db"),
             "Cannot read the table.\nthe table is being written: a transaction in its journal "
             "is not finished\nTable: " +
                 QByteArray::fromStdString(path));
    QCOMPARE(readFile(path + "-journal"), journal);
}

void TestReadConsistency::aJournalRemovedSinceItWasHandedOverIsNoTransaction() {
    // A writer that ends its transaction removes its journal, perhaps just
    // after the program opened it to hand it over: the reader must take it
    // as gone, though its descriptor still reads the unfinished transaction.
    TableFixture fixture;
    leaveUnfinishedJournal(fixture);
    const std::string path = fixture.dataFolder() + "/t.db";
    const TableFiles files = TableFiles::open(path);
    QVERIFY(files.journal.get() >= 0);
    QCOMPARE(unlink((path + "-journal").c_str()), 0);

    ReaderClient reader;
    const std::uint32_t table = reader.newTable();
    QCOMPARE(reader.described(reader.ask(ReaderRequest::Describe, table, files, {})).Count(), 2);
    Selected selected = reader.selected(reader.ask(ReaderRequest::Select, table, files, {}));
    std::vector<StoredValue> values(2);
    QVERIFY(selected.first.next(values));
    QCOMPARE(std::string(values[1].bytes), std::string("record 1"));
}

void TestReadConsistency::aWriterThatHonoursLocksWaitsTillTheTableIsRead_data() {
    QTest::addColumn<bool>("fieldNamesFirst");
    QTest::newRow("the table opened at once") << false;
    QTest::newRow("its field names read first, as an export does") << true;
}

void TestReadConsistency::aWriterThatHonoursLocksWaitsTillTheTableIsRead() {
    QFETCH(bool, fieldNamesFirst);
    TableFixture fixture;
    // More records than a few batches hold: the reader is mid-table.
    fixture.runSql("t.db", "CREATE TABLE t(N INTEGER, T TEXT);" + numberedRows("t", 20000));
    EngineSession session;
    const std::unique_ptr<TTable> table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    if (fieldNamesFirst) table->UpdateFieldDefs();
    table->SetActive(true);
    FixtureConnection writer = fixture.openWritable("t.db");
    QCOMPARE(
        sqlite3_exec(writer.get(), "INSERT INTO t VALUES (0, 'late')", nullptr, nullptr, nullptr),
        SQLITE_BUSY);
    int records = 0;
    for (; !table->Eof(); table->Next()) ++records;
    QCOMPARE(records, 20000);
    table->SetActive(false);
    exec(writer.get(), "INSERT INTO t VALUES (0, 'late')");
}

READER_AWARE_TEST_MAIN(TestReadConsistency)
#include "TestReadConsistency.moc"
