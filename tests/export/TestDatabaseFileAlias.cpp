#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Exceptions.h"
#include "ExportRun.h"
#include "FolderContents.h"
#include "FolderUpdate.h"
#include "JobSessions.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The tables both kinds of alias hold, with values that need escaping.
const std::string kCustomers =
    "CREATE TABLE customers(Id INTEGER, Name VARCHAR(30), Joined DATE);"
    "INSERT INTO customers VALUES(1, 'Ann' || char(9) || 'Lee', '2020-01-31'),"
    "(2, 'Bo \"the\" Ek', NULL), (3, 'Cé' || char(10) || 'line', '1999-12-01');";
const std::string kOrders =
    "CREATE TABLE orders(Id INTEGER, Customer INTEGER, Amount MONEY, Note MEMO);"
    "INSERT INTO orders VALUES(10, 1, 12.5, 'first'), (11, 3, 0.25, NULL);";
// What a database file holds beside them that is no table of the alias: a
// view, a virtual table and the tables it keeps its data in, tables the
// listing leaves out by name, and one whose name could name no file.
const std::string kNoTablesOfTheAlias =
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE Amount > 1;"
    "CREATE VIRTUAL TABLE notes USING fts4(body); INSERT INTO notes VALUES('x');"
    "CREATE TABLE \"~scratch\"(v); CREATE TABLE address(v); CREATE TABLE Version(v);"
    "CREATE TABLE \"a/b\"(v); INSERT INTO \"a/b\" VALUES(1);";

// Runs an export of the alias UserData into folder with session.
void exportInto(const std::string& folder, TSession& session, const ExportOptions& options = {}) {
    WatchedWindow window;
    window.folder = folder;
    runExport(window, session, FormatSettings{}, options);
}

// The sum of the second field of every record of a table's output file.
long long totalOf(const QByteArray& file) {
    long long total = 0;
    const QList<QByteArray> lines = file.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].trimmed().split('\t');
        if (fields.size() == 2) total += fields[1].toLongLong();
    }
    return total;
}

// A process of its own that moves amounts between the tables a and b of a
// database file, in one transaction each, until it is ended; it writes a
// byte to a pipe after each commit. Its locks are its own: a connection of
// the test's process would lose them whenever the program's side closes a
// descriptor of the file.
class AmountMover {
public:
    explicit AmountMover(const std::string& path) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            move(path, fds[1]);
        }
        close(fds[1]);
        commits_ = fds[0];
    }
    ~AmountMover() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(commits_);
    }

    // Waits until it has committed count times more.
    void awaitCommits(int count) {
        char byte = 0;
        for (int i = 0; i < count; ++i)
            if (read(commits_, &byte, 1) != 1) throw std::runtime_error("the writer ended");
    }

private:
    [[noreturn]] static void move(const std::string& path, int commits) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
        sqlite3_busy_timeout(db, 60000);
        for (int round = 0;; ++round) {
            const std::string id = std::to_string(round % 200 + 1);
            const std::string sql =
                "BEGIN IMMEDIATE; UPDATE a SET amount = amount - 7 WHERE id = " + id +
                "; UPDATE b SET amount = amount + 7 WHERE id = " + id + "; COMMIT;";
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                continue;
            }
            const char byte = 1;
            if (write(commits, &byte, 1) != 1) _exit(0);
            // As a program's writer would: not one commit straight after another.
            usleep(2000);
        }
    }

    pid_t pid_ = -1;
    int commits_ = -1;
};

// Each job reads through a session of its own beside the run's.
class SessionsBeside : public JobSessions {
public:
    explicit SessionsBeside(const EngineSession& run) : run_(run) {}
    std::unique_ptr<TSession> sessionForJob(const JobStop&) override {
        return std::make_unique<EngineSession>(run_, ReaderClient::MakeReader{});
    }
    void checkStop(const std::string&) const override {}

private:
    const EngineSession& run_;
};

}  // namespace

// An alias that is one database file: its tables exported as one-table
// files of a folder would be, all of them from one state of the file.
class TestDatabaseFileAlias : public QObject {
    Q_OBJECT
private slots:
    void itsTablesExportAsTheSameTablesInOneTableFiles_data();
    void itsTablesExportAsTheSameTablesInOneTableFiles();
    void aWriterMovingAmountsNeverMakesTheTotalsDisagree_data();
    void aWriterMovingAmountsNeverMakesTheTotalsDisagree();
    void aWriterTheFileDoesNotLockOutFailsTheRunNamingTheFile();
    void anUpdateWritesEveryTableAgainOnceTheFileChanged();
    void aFileReplacedDuringTheRunEndsItNamingTheFile();
    void aValueOutOfItsRangeNamesItsTableAndTheFile();
};

void TestDatabaseFileAlias::itsTablesExportAsTheSameTablesInOneTableFiles_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("journalMode");
    QTest::newRow("a plain file in rollback mode") << ""
                                                   << "DELETE";
    QTest::newRow("a plain file in WAL mode") << ""
                                              << "WAL";
    QTest::newRow("an encrypted file in rollback mode") << "s3cret"
                                                        << "DELETE";
    QTest::newRow("an encrypted file in WAL mode") << "s3cret"
                                                   << "WAL";
}

void TestDatabaseFileAlias::itsTablesExportAsTheSameTablesInOneTableFiles() {
    QFETCH(QString, password);
    QFETCH(QString, journalMode);
    const FixtureKey key(password.toStdString());
    TableFixture fixture;
    fixture.runSql("customers.db", kCustomers, key);
    fixture.runSql("orders.db", kOrders, key);
    fixture.runSql("../shop.db",
                   "PRAGMA journal_mode = " + journalMode.toStdString() + ";" + kCustomers +
                       kNoTablesOfTheAlias + kOrders,
                   key);
    const std::string fromFiles = fixture.makeFolder("from-files");
    const std::string fromDatabase = fixture.makeFolder("from-database");
    {
        EngineSession session;
        session.AddPassword("s3cret");
        exportInto(fromFiles, session);
    }
    fixture.writeConfig("[UserData]\nPATH=" + fixture.root() + "/shop.db\n");
    EngineSession session;
    session.AddPassword("s3cret");
    exportInto(fromDatabase, session);

    const Folder expected = contents(fromFiles);
    QCOMPARE(expected.keys(), (QStringList{"customers.txt", "orders.txt"}));
    QCOMPARE(contents(fromDatabase), expected);
    // Listed as the table files would be, and nothing beside the file appears.
    session.AddPassword("s3cret");
    std::vector<std::string> listed;
    session.GetTableNames("UserData", "*.db", true, false, listed);
    QCOMPARE(listed, (std::vector<std::string>{"Version.db", "address.db", "customers.db",
                                               "orders.db", "~scratch.db"}));
    session.GetTableNames("UserData", "O*", false, false, listed);
    QCOMPARE(listed, std::vector<std::string>{"orders"});
    QVERIFY(!QFile::exists(qs(fixture.root() + "/shop.db-shm")));
}

void TestDatabaseFileAlias::aWriterMovingAmountsNeverMakesTheTotalsDisagree_data() {
    QTest::addColumn<unsigned>("jobs");
    QTest::newRow("tables written one after another") << 1u;
    QTest::newRow("four jobs asked for") << 4u;
}

void TestDatabaseFileAlias::aWriterMovingAmountsNeverMakesTheTotalsDisagree() {
    QFETCH(unsigned, jobs);
    TableFixture fixture;
    const std::string path = fixture.root() + "/bank.db";
    fixture.runSql("../bank.db",
                   "CREATE TABLE a(id INTEGER PRIMARY KEY, amount INTEGER);"
                   "CREATE TABLE b(id INTEGER PRIMARY KEY, amount INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                   " INSERT INTO a SELECT i, 100 FROM n;"
                   "INSERT INTO b SELECT * FROM a;");
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    const std::string out = fixture.makeFolder("out");
    AmountMover writer(path);
    writer.awaitCommits(20);

    EngineSession session;
    SessionsBeside beside(session);
    WatchedWindow window;
    window.folder = out;
    // As each table starts the writer gets every chance to commit.
    std::string label;
    window.onPump = [&](const WindowLook& look) {
        if (look.label != std::exchange(label, look.label)) QTest::qSleep(100);
    };
    runExport(window, session, FormatSettings{}, {.jobs = jobs, .jobSessions = &beside});
    // The writer goes on once the state is let go.
    writer.awaitCommits(5);

    const Folder written = contents(out);
    QCOMPARE(written.keys(), (QStringList{"a.txt", "b.txt"}));
    QVERIFY(totalOf(written["a.txt"]) < 200 * 100);
    QCOMPARE(totalOf(written["a.txt"]) + totalOf(written["b.txt"]), 2 * 200 * 100);
}

void TestDatabaseFileAlias::aWriterTheFileDoesNotLockOutFailsTheRunNamingTheFile() {
    // In WAL mode a writer goes on beside the reader, keeping its changes
    // in the log, which the reader cannot read without making files beside
    // the database.
    TableFixture fixture;
    const std::string path = fixture.root() + "/bank.db";
    fixture.runSql("../bank.db",
                   "PRAGMA journal_mode = WAL;"
                   "CREATE TABLE a(id INTEGER PRIMARY KEY, amount INTEGER);"
                   "CREATE TABLE b(id INTEGER PRIMARY KEY, amount INTEGER);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                   " INSERT INTO a SELECT i, 100 FROM n;"
                   "INSERT INTO b SELECT * FROM a;");
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    const std::string out = fixture.makeFolder("out");
    AmountMover writer(path);
    writer.awaitCommits(20);

    EngineSession session;
    try {
        exportInto(out, session);
        QFAIL("the run succeeded");
    } catch (const EDBEngineError& error) {
        const QString message = qs(error.Message());
        QVERIFY2(message.endsWith(qs("\nFile: " + path)), qPrintable(message));
        QVERIFY2(message.startsWith("Table file changed while it was read.") ||
                     message.startsWith("Table file has changes in its write-ahead log"),
                 qPrintable(message));
    }
    const Folder written = contents(out);
    if (written.contains("a.txt") && written.contains("b.txt"))
        QCOMPARE(totalOf(written["a.txt"]) + totalOf(written["b.txt"]), 2 * 200 * 100);
}

void TestDatabaseFileAlias::anUpdateWritesEveryTableAgainOnceTheFileChanged() {
    TableFixture fixture;
    const std::string path = fixture.root() + "/shop.db";
    fixture.runSql("../shop.db", kCustomers + kOrders);
    // A file changed less than two seconds before an update looked is read
    // again by the next one: this one must be older for its tables to be
    // skipped.
    QTest::qSleep(2100);
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    const std::string out = fixture.makeFolder("out");
    const std::string manifest = fixture.root() + "/run.tsv";
    // What an update of out did: tables written, tables skipped.
    const auto update = [&] {
        FolderUpdate kept(manifest, out, path, FormatSettings{}, "", OutputFormat::TabbedText, true);
        EngineSession session;
        exportInto(out, session, {.manifestPath = manifest, .update = &kept});
        return std::pair{kept.written(), kept.skipped()};
    };
    QCOMPARE(update(), (std::pair<std::size_t, std::size_t>{2, 0}));
    const Folder first = contents(out);
    QCOMPARE(update(), (std::pair<std::size_t, std::size_t>{0, 2}));
    QCOMPARE(contents(out), first);
    // SQLite tells no table's change apart from another's: one changed, the
    // file changed, and every table is read again.
    QTest::qSleep(10);
    fixture.runSql("../shop.db", "INSERT INTO orders VALUES(12, 2, 1.5, 'late');");
    QCOMPARE(update(), (std::pair<std::size_t, std::size_t>{2, 0}));
    QCOMPARE(contents(out)["customers.txt"], first["customers.txt"]);
    QVERIFY(contents(out)["orders.txt"].endsWith("late\r\n"));
}

void TestDatabaseFileAlias::aFileReplacedDuringTheRunEndsItNamingTheFile() {
    TableFixture fixture;
    const std::string path = fixture.root() + "/shop.db";
    fixture.runSql("../shop.db", kCustomers + kOrders);
    fixture.runSql("../other.db", kCustomers + kOrders + "DELETE FROM orders;");
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    WatchedWindow window;
    window.folder = fixture.makeFolder("out");
    window.whenLabelFirstShows("orders.db", [&] {
        QVERIFY(std::rename((fixture.root() + "/other.db").c_str(), path.c_str()) == 0);
    });
    EngineSession session;
    try {
        runExport(window, session, FormatSettings{});
        QFAIL("the run succeeded");
    } catch (const EDBEngineError& error) {
        QCOMPARE(qs(error.Message()), qs("Table file changed while it was read.\nFile: " + path));
    }
}

void TestDatabaseFileAlias::aValueOutOfItsRangeNamesItsTableAndTheFile() {
    TableFixture fixture;
    const std::string path = fixture.root() + "/shop.db";
    fixture.runSql("../shop.db", kCustomers +
                                     "CREATE TABLE stock(Count SMALLINT);"
                                     "INSERT INTO stock VALUES(1), (99999);");
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    EngineSession session;
    try {
        exportInto(fixture.makeFolder("out"), session);
        QFAIL("the run succeeded");
    } catch (const EDBEngineError& error) {
        QCOMPARE(qs(error.Message()), qs("Stored value is out of its field's range.\n"
                                         "Field: Count\nTable: stock\nFile: " +
                                         path));
    }
}

READER_AWARE_TEST_MAIN(TestDatabaseFileAlias)
#include "TestDatabaseFileAlias.moc"
