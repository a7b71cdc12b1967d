#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <fstream>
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
#include "ground/EngineErrors.h"
#include "reader/InProcessService.h"

namespace {

// The table reader this process started, or 0.
pid_t readerOfThisProcess() {
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (const dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "self" or "meminfo", give 0 here and are skipped
        // by the next line.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // If the process ended since its entry was listed, the file cannot be read and the line
        // stays empty, so the check below skips it.
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto afterName = line.rfind(')');
        // The last ")" is looked for because a process name may itself contain blanks and
        // brackets, which would shift fields counted from the front.
        if (afterName == std::string::npos || line.find("(vorn-reader)") == std::string::npos)
            continue;
        // Skips the bracket and the blank after it: "812 (vorn-reader) S 700 ..." leaves "S 700
        // ...", so state is "S" and parent is 700.
        std::istringstream rest(line.substr(afterName + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) found = pid;
    }
    closedir(proc);
    return found;
}

// Numbers run from 1, so numberedRows(2) gives {1, "record 1"} and {2, "record 2"}, which readAll
// shows as "1,record 1\n2,record 2\n". A count of 0 gives no rows.
std::vector<std::vector<FixtureValue>> numberedRows(int count) {
    std::vector<std::vector<FixtureValue>> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({std::int64_t{i}, std::string("record ") + std::to_string(i)});
    return rows;
}

}  // namespace

// The table reader seen from the tables: records handed over in batches
// read ahead, one table object reading table after table, and a reader that
// dies.
class TestTableReader : public QObject {
    Q_OBJECT
private slots:
    void tablesReadInAnyOrderGiveWhatEachGivesAlone_data();
    void tablesReadInAnyOrderGiveWhatEachGivesAlone();
    void aTablesCountIsItsRecordsWheneverItIsAsked_data();
    void aTablesCountIsItsRecordsWheneverItIsAsked();
    void aReaderThatDiesEndsItsTableAsDamagedAfterItsWholeRecords();
    void aTableReadToItsEndCanBeWrittenWhileItsRecordsAreHandedOut();
    void onlyTablesToBeReadAreReadAhead();
    void aReaderThatEndsWhileReadingAheadFailsNoOtherTable();
    void aTableChangedAfterItWasReadAheadIsReadAsItIsAtItsTurn_data();
    void aTableChangedAfterItWasReadAheadIsReadAsItIsAtItsTurn();
    void aTableChangedBetweenItsFieldNamesAndItsOpeningIsReadAsItIsThen_data();
    void aTableChangedBetweenItsFieldNamesAndItsOpeningIsReadAsItIsThen();
    void cleanupTestCase();

private:
    // Tables unchanged for long enough that a read-ahead of them counts as
    // current: pairs "<n>a.db", "<n>b.db" (6b.db is in WAL mode, written
    // through logWriter_), pairs 7 and 8 alike (8b.db in WAL mode, written
    // through openingLogWriter_), "any<a-f>.db", "ended<a-c>.db" and
    // "only<a-d>.db".
    TableFixture& settledTables();
    std::unique_ptr<TableFixture> settled_;
    FixtureConnection logWriter_;
    FixtureConnection openingLogWriter_;
};

// The letters name any<letter>.db. The session is always told the listed order, so the later rows
// make the caller depart from what the reader was told to expect, by skipping, going back or
// repeating.
void TestTableReader::tablesReadInAnyOrderGiveWhatEachGivesAlone_data() {
    QTest::addColumn<QStringList>("order");
    QTest::newRow("in the listed order") << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("some passed over") << QStringList{"a", "c", "f"};
    QTest::newRow("backwards") << QStringList{"f", "e", "d", "c", "b", "a"};
    QTest::newRow("one again, then on") << QStringList{"a", "a", "b", "c", "c", "d"};
}

void TestTableReader::tablesReadInAnyOrderGiveWhatEachGivesAlone() {
    QFETCH(QStringList, order);
    TableFixture& fixture = settledTables();
    // Changed just now, one table is read at its turn, not ahead.
    fixture.runSql("anyc.db", "UPDATE anyc SET T = T");
    // This session gets no read order, so it serves as the reference for the one under test.
    EngineSession alone(fixture.configPath());
    // Both sessions need the password, because anye.db is encrypted.
    alone.AddPassword("s3cret");
    EngineSession session(fixture.configPath());
    session.AddPassword("s3cret");
    std::vector<std::string> listed;
    session.GetTableNames("UserData", "any?.db", true, false, listed);
    // The six include anyd.db, which holds plain text, so being listed does not depend on being a
    // readable table.
    QCOMPARE(listed.size(), std::size_t{6});
    session.setReadOrder("UserData", listed);
    // One table object for them all, as an export has.
    auto table = session.CreateTable();
    for (const QString& name : order) {
        const std::string file = "any" + name.toStdString() + ".db";
        // Whatever readAll gives for the plain text file must match as well, so a bad table met in
        // a read-ahead has to look the same as one opened directly.
        QCOMPARE(readAll(*table, file), readAll(alone, file));
    }
}

void TestTableReader::aTablesCountIsItsRecordsWheneverItIsAsked_data() {
    QTest::addColumn<int>("records");
    // How many records are stepped over before the count is asked for; -1:
    // all of them, the reader done with the file.
    QTest::addColumn<int>("countAfter");
    QTest::newRow("one batch, asked before its first record") << 3 << 0;
    QTest::newRow("one batch, asked after its last record") << 3 << -1;
    QTest::newRow("many batches, asked before the first record") << 5000 << 0;
    QTest::newRow("many batches, asked midway") << 5000 << 1500;
    QTest::newRow("many batches, asked after the last record") << 5000 << -1;
    QTest::newRow("no record, asked after the end") << 0 << -1;
}

// The count is read only when asked for: whenever that is, it is the
// table's, and the records still all come, in order.
void TestTableReader::aTablesCountIsItsRecordsWheneverItIsAsked() {
    QFETCH(int, records);
    QFETCH(int, countAfter);
    TableFixture fixture;
    fixture.addTable("t.db", {{"N", "INTEGER"}, {"T", "TEXT"}}, numberedRows(records));
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    table->UpdateFieldDefs();
    table->SetActive(true);
    int read = 0;
    int counted = -2;
    for (; !table->Eof(); table->Next()) {
        if (read == countAfter) counted = table->RecordCount();
        QCOMPARE(table->Fields(0).AsInteger(), read + 1);
        ++read;
    }
    if (countAfter < 0) counted = table->RecordCount();
    QCOMPARE(read, records);
    QCOMPARE(counted, records);
    table->SetActive(false);
}

void TestTableReader::aReaderThatDiesEndsItsTableAsDamagedAfterItsWholeRecords() {
    TableFixture fixture;
    const std::vector<FixtureColumn> columns{{"N", "INTEGER"}, {"T", "TEXT"}};
    // Enough records that the reader cannot have handed all of them over by the time it is killed;
    // the check on expected after the loop relies on this.
    fixture.addTable("big.db", columns, numberedRows(5000));
    fixture.addTable("next.db", columns, numberedRows(2));
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("big.db");
    table->SetActive(true);
    QCOMPARE(table->RecordCount(), 5000);

    // As when a crafted page makes SQLite fault, or memory runs out, in the
    // reader.
    const pid_t reader = readerOfThisProcess();
    // Must hold before the kill: a pid of 0 would send the signal to the whole process group, this
    // test included.
    QVERIFY(reader > 0);
    QCOMPARE(kill(reader, SIGKILL), 0);
    // Gone for sure, not reaped: the program finds its end whether it waits
    // for rows or asks for more.
    siginfo_t gone{};
    QCOMPARE(waitid(P_PID, id_t(reader), &gone, WEXITED | WNOWAIT), 0);
    // The number the next record must carry. It rises only after both fields matched, so on an
    // error expected - 1 whole records have arrived.
    std::int64_t expected = 1;
    try {
        for (; !table->Eof(); table->Next()) {
            QCOMPARE(table->Fields(0).AsInteger(), expected);
            QCOMPARE(std::string(table->Fields(1).AsBytes()), "record " + std::to_string(expected));
            ++expected;
        }
        // Reaching the end would mean that the lost records were silently dropped and a cut table
        // passed for a complete one.
        QFAIL("the table was read to its end");
    } catch (const EDBEngineError& error) {
        // The death of the reader is reported just like a damaged file, with the path of the table
        // that was open at the time.
        QCOMPARE(error.ErrorCode(), int(EngineErrorCode::TableFileDamaged));
        QCOMPARE(error.Message(),
                 "Table file is damaged.\ndatabase disk image is malformed\nFile: " +
                     fixture.dataFolder() + "/big.db");
    }
    // At most 4998 records came through, so the error really cut the table short.
    QVERIFY(expected < 5000);
    table->SetActive(false);

    // The same session must still serve another table, although the reader it used is dead.
    QCOMPARE(readAll(session, "next.db"), QByteArray("1,record 1\n2,record 2\n"));
}

void TestTableReader::aTableReadToItsEndCanBeWrittenWhileItsRecordsAreHandedOut() {
    TableFixture fixture;
    // Three records are few enough to be read to the end on opening, which is what frees the file
    // for the write below.
    fixture.addTable("small.db", {{"N", "INTEGER"}, {"T", "TEXT"}}, numberedRows(3));
    EngineSession session;
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("small.db");
    table->SetActive(true);
    // The first record is current right after opening, without a call of Next. The loop below
    // therefore starts at "record 1" again.
    QCOMPARE(std::string(table->Fields(1).AsBytes()), std::string("record 1"));

    // The program that keeps the table writes to it meanwhile; the records
    // handed out are those of the file as it was opened.
    fixture.runSql("small.db", "UPDATE small SET T = 'changed'");
    std::string seen;
    for (; !table->Eof(); table->Next()) seen += std::string(table->Fields(1).AsBytes()) + ";";
    QCOMPARE(seen, std::string("record 1;record 2;record 3;"));
    table->SetActive(false);
    // Opening the table again shows the update, so the old values above came from records already
    // read and not from a write that had failed.
    QCOMPARE(readAll(session, "small.db"), QByteArray("1,changed\n2,changed\n3,changed\n"));
}

void TestTableReader::onlyTablesToBeReadAreReadAhead() {
    TableFixture& fixture = settledTables();
    // Non-blocking, so that the read loop below ends with an error once no events are left instead
    // of waiting for more.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The watch starts after settledTables has built its files, so their creation is not counted.
    // It must also precede the session, or early openings would be missed.
    QVERIFY(inotify_add_watch(watch, fixture.dataFolder().c_str(), IN_OPEN) >= 0);

    EngineSession session(fixture.configPath());
    std::vector<std::string> listed;
    session.GetTableNames("UserData", "only?.db", true, false, listed);
    // Four tables are listed but only two are to be read. Neither the listing nor the reading
    // ahead may open onlyb.db or onlyd.db.
    session.setReadOrder("UserData", {"onlya.db", "onlyc.db"});
    auto table = session.CreateTable();
    QCOMPARE(readAll(*table, "onlya.db"), QByteArray("1,record 1\n"));
    QCOMPARE(readAll(*table, "onlyc.db"), QByteArray("1,record 1\n"));
    table.reset();

    QStringList opened;
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char events[16384];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // An event about the folder itself has no name and a len of 0. A file opened several
            // times is noted once.
            if (event->len > 0 && !opened.contains(event->name)) opened << event->name;
            // Events vary in size: a header of 16 bytes followed by a name padded to 16 moves on
            // by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    opened.sort();
    // The list must match exactly, so opening any other file in the folder fails the test too.
    QCOMPARE(opened, (QStringList{"onlya.db", "onlyc.db"}));
}

void TestTableReader::aReaderThatEndsWhileReadingAheadFailsNoOtherTable() {
    TableFixture& fixture = settledTables();
    EngineSession session(fixture.configPath());
    std::vector<std::string> listed;
    session.GetTableNames("UserData", "ended?.db", true, false, listed);
    // This order decides what is read ahead: after endeda.db come endedb.db and endedc.db, and
    // both are lost with the reader.
    QCOMPARE(listed, (std::vector<std::string>{"endeda.db", "endedb.db", "endedc.db"}));
    session.setReadOrder("UserData", listed);
    auto table = session.CreateTable();
    // Read to its end, the first table sets the reader reading the next two.
    QCOMPARE(readAll(*table, "endeda.db"), QByteArray("1,record 1\n2,record 2\n"));
    const pid_t reader = readerOfThisProcess();
    QVERIFY(reader > 0);
    QCOMPARE(kill(reader, SIGKILL), 0);
    siginfo_t gone{};
    QCOMPARE(waitid(P_PID, id_t(reader), &gone, WEXITED | WNOWAIT), 0);
    // Neither the table passed over nor the one after it is blamed.
    QCOMPARE(readAll(*table, "endedc.db"), QByteArray("1,record 1\n2,record 2\n"));
    QCOMPARE(readAll(*table, "endedb.db"), QByteArray("1,record 1\n2,record 2\n"));
}

TableFixture& TestTableReader::settledTables() {
    if (settled_) return *settled_;
    settled_ = std::make_unique<TableFixture>();
    const std::vector<FixtureColumn> columns{{"N", "INTEGER"}, {"T", "TEXT"}};
    for (int pair = 1; pair <= 8; ++pair) {
        settled_->addTable(std::to_string(pair) + "a.db", columns, numberedRows(1));
        settled_->addTable(std::to_string(pair) + "b.db", columns, numberedRows(2));
    }
    settled_->addTable("3new.db", columns, {{std::int64_t{7}, std::string("replacement")}});
    // Tables read in any order: one in a batch, more records than one batch
    // holds, two, not a table file at all, encrypted, and empty.
    settled_->addTable("anya.db", columns, numberedRows(1));
    settled_->addTable("anyb.db", columns, numberedRows(3000));
    settled_->addTable("anyc.db", columns, numberedRows(2));
    settled_->writeFile("userdata/anyd.db", "not a table file at all, just some text");
    settled_->addTable("anye.db", columns, numberedRows(1), "s3cret");
    settled_->addTable("anyf.db", columns, {});
    for (const char* name : {"endeda.db", "endedb.db", "endedc.db"})
        settled_->addTable(name, columns, numberedRows(2));
    for (const char* name : {"onlya.db", "onlyb.db", "onlyc.db", "onlyd.db"})
        settled_->addTable(name, columns, numberedRows(1));
    logWriter_ = settled_->openWritable("6b.db");
    openingLogWriter_ = settled_->openWritable("8b.db");
    for (sqlite3* writer : {logWriter_.get(), openingLogWriter_.get()})
        if (sqlite3_exec(writer, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            qFatal("WAL mode refused");
    // Longer than a file must have been left alone to be taken from a
    // read-ahead.
    QTest::qSleep(2100);
    return *settled_;
}

void TestTableReader::cleanupTestCase() {
    logWriter_.reset();
    openingLogWriter_.reset();
    settled_.reset();
}

// What happens to the second table between its read-ahead and its turn. LoggedOnly commits to the
// write-ahead log and leaves the database file itself as it was.
enum class Change { None, InPlace, Replaced, Removed, Emptied, LoggedOnly };
Q_DECLARE_METATYPE(Change)

void TestTableReader::aTableChangedAfterItWasReadAheadIsReadAsItIsAtItsTurn_data() {
    // Each change has a pair to itself because the tables are shared and the changes are not
    // undone. LoggedOnly has to use pair 6, whose second table logWriter_ holds open.
    QTest::addColumn<int>("pair");
    QTest::addColumn<Change>("change");
    QTest::newRow("left as it was") << 1 << Change::None;
    QTest::newRow("changed in place") << 2 << Change::InPlace;
    QTest::newRow("replaced by another file") << 3 << Change::Replaced;
    QTest::newRow("removed") << 4 << Change::Removed;
    QTest::newRow("emptied") << 5 << Change::Emptied;
    QTest::newRow("changed in its log only") << 6 << Change::LoggedOnly;
}

void TestTableReader::aTableChangedAfterItWasReadAheadIsReadAsItIsAtItsTurn() {
    QFETCH(int, pair);
    QFETCH(Change, change);
    TableFixture& fixture = settledTables();
    const std::string first = std::to_string(pair) + "a.db";
    const std::string second = std::to_string(pair) + "b.db";
    const std::string secondPath = fixture.dataFolder() + "/" + second;
    // In this process the reader answers each request as it is sent: the
    // second table is read ahead once the first is read to its end.
    EngineSession session(fixture.configPath(), startInProcessService);
    std::vector<std::string> listed;
    session.GetTableNames("UserData", std::to_string(pair) + "?.db", true, false, listed);
    QCOMPARE(listed, (std::vector<std::string>{first, second}));
    session.setReadOrder("UserData", listed);
    auto table = session.CreateTable();
    // Must come before the change: reading the first table to its end is what causes the second to
    // be read ahead.
    QCOMPARE(readAll(*table, first), QByteArray("1,record 1\n"));

    switch (change) {
        case Change::None:
            break;
        case Change::InPlace:
            // The table is named after its file without the extension, and a name such as 2b
            // begins with a digit, so SQL needs it in quotes.
            fixture.runSql(second, "UPDATE \"" + std::to_string(pair) + "b\" SET T = 'changed'");
            break;
        case Change::Replaced:
            // The path now leads to a different file, while the one read ahead lives on only for
            // whoever still has it open.
            QCOMPARE(::rename((fixture.dataFolder() + "/3new.db").c_str(), secondPath.c_str()), 0);
            break;
        case Change::Removed:
            QCOMPARE(::unlink(secondPath.c_str()), 0);
            break;
        case Change::Emptied:
            // SQLite takes a file of zero bytes for a database without tables, so opening it is
            // not what fails.
            QCOMPARE(::truncate(secondPath.c_str(), 0), 0);
            break;
        case Change::LoggedOnly:
            QCOMPARE(sqlite3_exec(logWriter_.get(), "UPDATE \"6b\" SET T = 'changed'", nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
            break;
    }
    // Created after the change, so it cannot hold anything read earlier. For the cases without a
    // fixed text below, its answer is the only reference.
    EngineSession alone(fixture.configPath());
    const QByteArray now = readAll(alone, second);
    QCOMPARE(readAll(*table, second), now);
    // Fixed texts keep the comparison above from passing when both sessions give the same wrong
    // answer.
    if (change == Change::None) QCOMPARE(now, QByteArray("1,record 1\n2,record 2\n"));
    if (change == Change::InPlace) QCOMPARE(now, QByteArray("1,changed\n2,changed\n"));
    if (change == Change::Replaced) QCOMPARE(now, QByteArray("7,replacement\n"));
}

void TestTableReader::aTableChangedBetweenItsFieldNamesAndItsOpeningIsReadAsItIsThen_data() {
    QTest::addColumn<int>("pair");
    QTest::addColumn<bool>("inItsLog");
    QTest::newRow("changed in place") << 7 << false;
    QTest::newRow("changed in its log only") << 8 << true;
}

// A table's field names may come from what was read ahead; when its file
// changes before the table is opened, its records are read from the file
// as it is then, never from what was read ahead.
void TestTableReader::aTableChangedBetweenItsFieldNamesAndItsOpeningIsReadAsItIsThen() {
    QFETCH(int, pair);
    QFETCH(bool, inItsLog);
    TableFixture& fixture = settledTables();
    const std::string first = std::to_string(pair) + "a.db";
    const std::string second = std::to_string(pair) + "b.db";
    EngineSession session(fixture.configPath(), startInProcessService);
    std::vector<std::string> listed;
    session.GetTableNames("UserData", std::to_string(pair) + "?.db", true, false, listed);
    session.setReadOrder("UserData", listed);
    auto table = session.CreateTable();
    QCOMPARE(readAll(*table, first), QByteArray("1,record 1\n"));

    table->SetTableName(second);
    table->UpdateFieldDefs();
    const std::string change = "UPDATE \"" + std::to_string(pair) + "b\" SET T = 'changed'";
    if (inItsLog)
        QCOMPARE(sqlite3_exec(openingLogWriter_.get(), change.c_str(), nullptr, nullptr, nullptr),
                 SQLITE_OK);
    else
        fixture.runSql(second, change);
    EngineSession alone(fixture.configPath());
    const QByteArray now = readAll(alone, second);
    QCOMPARE(readAll(*table, second), now);
    if (!inItsLog) QCOMPARE(now, QByteArray("1,changed\n2,changed\n"));
}

READER_AWARE_TEST_MAIN(TestTableReader)
#include "TestTableReader.moc"
