/*
 * Repeats small jobs, each time with one allocation, write or close failing, until every such
 * point has had its turn. The export tests first run undisturbed into the folder whole, which
 * gives the reference bytes and the number of calls, and then export into new folders k1, k2 and
 * so on. runInto reduces each run to its error message, and the files left behind are compared
 * with the reference. One test does the same to the reading of a single value. The allocator's
 * switch is global, so cleanup turns it off after each test.
 */
#include <QtTest>
#include <cerrno>

#include "ExportRunWithFileCalls.h"
#include "FailingAllocator.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"
#include "reader/InProcessService.h"

using Folder = std::map<std::string, std::string>;
// Lets QTest carry a LineDelivery in a data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(LineDelivery)

namespace {

// Every file of folder with its bytes.
Folder contents(const std::string& folder) {
    Folder result;
    const QDir dir(QString::fromStdString(folder));
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        // A file that cannot be opened stays in the result under a marker, so a comparison
        // stumbles over it instead of passing it by.
        result[info.fileName().toStdString()] =
            file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    }
    return result;
}

// The message of the error that ended the run, "" when it returned. An error
// that is no Exception of ours (or one without a message) is a test failure.
std::string runInto(const std::string& folder, const FileCalls& calls = {},
                    const ExportOptions& options = {}) {
    WatchedWindow window;
    window.folder = folder;
    // Here, where the failing allocator is installed.
    EngineSession session(std::nullopt, startInProcessService);
    try {
        runExport(window, session, FormatSettings{}, calls, options);
        return {};
    } catch (const Exception& error) {
        // Without this marker an error with an empty message would look like a run that returned.
        if (error.Message().empty()) return "<an error without a message>";
        return error.Message();
    }
}

// Files a failed run left: each the beginning of the whole file, ending
// after a complete line; none that the whole run does not write.
QString differenceFromWholeRun(const Folder& left, const Folder& whole) {
    // Files missing from left are accepted, since a failed run may stop before it creates them,
    // and so is an empty file. If the whole file is "Id\r\n3\r\n", then "Id\r\n" passes, "Id\r"
    // ends inside a line, and "Id\r\n4" is not a beginning of it.
    for (const auto& [name, bytes] : left) {
        auto it = whole.find(name);
        if (it == whole.end()) return QString::fromStdString("an extra file " + name);
        if (!std::string_view(it->second).starts_with(bytes))
            return QString::fromStdString(name +
                                          " is not the beginning of its whole file: " + bytes);
        if (!bytes.empty() && !bytes.ends_with("\r\n"))
            return QString::fromStdString(name + " ends inside a line: " + bytes);
    }
    return {};
}

std::string longMemo() {
    std::string memo;
    // Gives 2,690 bytes in UTF-8: 200 times 10 for "Zoë note " and 1 for the semicolon, plus 490
    // digits. The ë takes two bytes there, so the text is not plain ASCII when it is converted
    // from UTF-16.
    for (int i = 0; i < 200; ++i) memo += "Zoë note " + std::to_string(i) + ";";
    return memo;
}

}  // namespace

// Failures of SQLite's allocator and of the output files' write and close,
// injected one at a time at every point a small export reaches. The table
// reader runs in the test's own process, where the allocator is installed.
class TestFaultInjection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aValueSqliteCouldNotConvertIsAnError_data();
    void aValueSqliteCouldNotConvertIsAnError();
    void everyFailedAllocationGivesTheWholeFilesOrAnError();
    void everyFailedWriteLeavesCompleteLines_data();
    void everyFailedWriteLeavesCompleteLines();
    void everyFailedCloseLeavesTheFilesWrittenWhole();

private:
    // a.db and c.db in UTF-8, b.db in UTF-16 with a memo far longer than the
    // output buffer; records of every kind of value text.
    void addTables(bool withLongMemo);

    std::unique_ptr<TableFixture> fixture_;
};

// Runs once, before the first init, because SQLite accepts a new allocator only until it is
// initialised. If this fails, QTest skips the test functions.
void TestFaultInjection::initTestCase() {
    QVERIFY2(FailingAllocator::install(), "SQLite was initialised before the allocator was set");
}

void TestFaultInjection::init() {
    fixture_ = std::make_unique<TableFixture>();
}

// Also runs after a test that failed halfway with the switch still set. The switch goes off first,
// so that no SQLite call made afterwards meets the chosen failure.
void TestFaultInjection::cleanup() {
    FailingAllocator::failAt(0);
    fixture_.reset();
}

void TestFaultInjection::addTables(bool withLongMemo) {
    // Between them the records hold a tab inside a text, NULLs, a negative fraction, and a DECIMAL
    // given once as text and once as a number.
    fixture_->addTable("a.db",
                       {{"Id", "INTEGER"},
                        {"Name", "VARCHAR(20)"},
                        {"Price", "FLOAT"},
                        {"Day", "DATE"},
                        {"Amount", "DECIMAL(8,2)"}},
                       {{std::int64_t{1}, std::string("Ann\tLee"), 2.5, std::string("2024-02-29"),
                         std::string("12.345")},
                        {std::int64_t{2}, std::monostate{}, -0.125, std::monostate{}, 7.0}});
    const std::string memo = withLongMemo ? longMemo() : "Zoë \"quoted\"\nnext";
    // The encoding has to be set before the first table is created, since SQLite fixes it from
    // then on. The memo goes between single quotes as it is, so neither variant may contain an
    // apostrophe. MEMO has numeric affinity in SQLite, so the 12 of the second record is stored as
    // a number.
    fixture_->runSql("b.db",
                     "PRAGMA encoding = 'UTF-16le';"
                     "CREATE TABLE b (Id INTEGER, Notes MEMO, At DATETIME);"
                     "INSERT INTO b VALUES (1, '" +
                         memo +
                         "', '2024-01-02 03:04:05');"
                         "INSERT INTO b VALUES (2, 12, NULL);");
    fixture_->addTable("c.db", {{"Code", "CHAR(4)"}, {"Flag", "BOOLEAN"}},
                       {{FixtureBlob{"ab"}, std::int64_t{1}}, {std::string("é"), std::int64_t{0}}});
}

void TestFaultInjection::aValueSqliteCouldNotConvertIsAnError_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("declaredType");
    QTest::addColumn<QString>("value");  // as SQL
    // Each row stores something SQLite has to convert before it can hand it out as UTF-8 text,
    // either UTF-16 text or a number. That conversion needs memory, so it can be made to fail.
    QTest::newRow("a long memo of a UTF-16 file")
        << "UTF-16le"
        << "MEMO" << QString::fromStdString("'" + longMemo() + "'");
    QTest::newRow("a number in a text field, written as its text") << "UTF-8"
                                                                   << "MEMO"
                                                                   << "12";
    QTest::newRow("a date of a UTF-16 file") << "UTF-16be"
                                             << "DATE"
                                             << "'2024-01-02'";
}

void TestFaultInjection::aValueSqliteCouldNotConvertIsAnError() {
    QFETCH(QString, encoding);
    QFETCH(QString, declaredType);
    QFETCH(QString, value);
    fixture_->runSql("t.db", "PRAGMA encoding = '" + encoding.toStdString() +
                                 "'; CREATE TABLE t (V " + declaredType.toStdString() +
                                 "); INSERT INTO t VALUES (" + value.toStdString() + ");");
    EngineSession session(std::nullopt, startInProcessService);
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    // Opens the table and returns its only value as text. A date is read through its parts, which
    // are not padded: '2024-01-02' gives "2024-1-2". That does no harm, because the result is
    // compared only with another result of read.
    const auto read = [&] {
        table->SetActive(true);
        const TField& field = table->Fields(0);
        if (field.DataType() != ftDate) return std::string(field.AsBytes());
        TDateParts date;
        TTimeParts time;
        field.GetDateTime(date, time);
        return std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
               std::to_string(date.day);
    };
    // Read with the switch off, as the reference for the reads below.
    const std::string whole = read();
    // Closed again so that the next read repeats the opening, with its allocations, from the
    // start.
    table->SetActive(false);

    // The value is turned into text while its record is read, among every
    // other allocation of opening the table: each of them fails in turn.
    bool unreadableSeen = false;
    // The loop needs no count in advance: it ends at the first k that a complete read does not
    // reach.
    for (long k = 1;; ++k) {
        FailingAllocator::failAt(k);
        try {
            const std::string got = read();
            // The read finished without meeting the k-th allocation, so every earlier one has had
            // its turn. If the allocation was refused and read still returned, SQLite managed
            // without it, and the value must then be the right one.
            if (!FailingAllocator::failed()) break;
            QCOMPARE(got, whole);
        } catch (const EDBEngineError& error) {
            // An error is accepted only if an allocation was really refused; one that comes by
            // itself fails the test.
            QVERIFY(FailingAllocator::failed());
            // Failures while opening the table may carry other codes. Only the code for an
            // unreadable value has its whole message checked, down to the field and the table's
            // path.
            if (error.ErrorCode() == int(EngineErrorCode::ValueUnreadable)) {
                unreadableSeen = true;
                QCOMPARE(error.Message(),
                         "Stored value could not be read.\nout of memory\nField: V\n"
                         "Table: " +
                             fixture_->dataFolder() + "/t.db");
            }
        }
        // Switched off before the table is closed, so that closing and the next round start
        // undisturbed.
        FailingAllocator::failAt(0);
        table->SetActive(false);
    }
    // Without this the test could pass although no refusal ever hit the conversion of the value.
    QVERIFY(unreadableSeen);
}

void TestFaultInjection::everyFailedAllocationGivesTheWholeFilesOrAnError() {
    addTables(true);
    // Starts the count anew, leaving out what addTables allocated. The count read after the run
    // then covers the session from its opening to its end, the same stretch the loop goes through.
    FailingAllocator::failAt(0);
    QCOMPARE(runInto(fixture_->makeFolder("whole")), std::string());
    const long allocations = FailingAllocator::allocations();
    QVERIFY(allocations > 0);
    const Folder whole = contents(fixture_->root() + "/whole");
    QCOMPARE(whole.size(), std::size_t(3));

    for (long k = 1; k <= allocations; ++k) {
        const std::string folder = fixture_->makeFolder("k" + std::to_string(k));
        // Set only once the folder exists, so k counts from the start of runInto, as in the
        // undisturbed run.
        FailingAllocator::failAt(k);
        const std::string message = runInto(folder);
        FailingAllocator::failAt(0);
        const Folder left = contents(folder);
        const QString at = QString("allocation %1 of %2: ").arg(k).arg(allocations);
        // Not every refused allocation has to end the run. One that returns, though, must have
        // written all three files in full, because nothing would tell the user otherwise.
        if (message.empty()) {
            QVERIFY2(left == whole, qPrintable(at + "a run that returned wrote other bytes"));
        } else {
            QVERIFY2(message != "<an error without a message>", qPrintable(at + "no message"));
            const QString difference = differenceFromWholeRun(left, whole);
            QVERIFY2(difference.isEmpty(), qPrintable(at + difference));
        }
    }
}

void TestFaultInjection::everyFailedWriteLeavesCompleteLines_data() {
    QTest::addColumn<LineDelivery>("delivery");
    QTest::addColumn<bool>("partTaken");
    // partTaken chooses between a write that fails outright and a short write followed by a
    // failure, two cases the caller of write has to handle differently.
    QTest::newRow("each line, the failing write taking nothing") << LineDelivery::EachLine << false;
    QTest::newRow("each line, the failing write taking half first")
        << LineDelivery::EachLine << true;
    QTest::newRow("whole-line blocks, the failing write taking nothing")
        << LineDelivery::WholeLineBlocks << false;
    QTest::newRow("whole-line blocks, the failing write taking half first")
        << LineDelivery::WholeLineBlocks << true;
}

void TestFaultInjection::everyFailedWriteLeavesCompleteLines() {
    QFETCH(LineDelivery, delivery);
    QFETCH(bool, partTaken);
    addTables(false);
    const ExportOptions options{.lineDelivery = delivery};
    int writes = 0;
    int failing = 0;
    bool restRefused = false;
    // The lambda below refers to writes, failing and restRefused by reference, so the loop further
    // down steers it by changing those variables.
    FileCalls calls;
    // A disk that fills takes what it has room for, then refuses the rest.
    calls.write = [&](int fd, const void* bytes, std::size_t count) -> ssize_t {
        // With failing = 2 and a second write of 10 bytes, 5 are written and 5 is returned; the
        // third call, which would bring the rest, is then refused. A line broken by those 5 bytes
        // must be gone from the file afterwards, or differenceFromWholeRun reports it. A single
        // byte cannot be halved and is refused at once.
        if (++writes == failing && partTaken && count > 1) {
            restRefused = true;
            return ::write(fd, bytes, count / 2);
        }
        if (writes == failing || restRefused) {
            // Cleared so that one refusal is all a run meets; later writes would go through again.
            restRefused = false;
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, count);
    };
    // failing is still 0 here and writes is at least 1 at the comparison, so nothing is refused
    // and writes ends as the total.
    QCOMPARE(runInto(fixture_->makeFolder("whole"), calls, options), std::string());
    // Copied because writes starts again from 0 in every round.
    const int allWrites = writes;
    const Folder whole = contents(fixture_->root() + "/whole");
    for (failing = 1; failing <= allWrites; ++failing) {
        writes = 0;
        const std::string folder = fixture_->makeFolder("k" + std::to_string(failing));
        QCOMPARE(runInto(folder, calls, options), std::string("Disk full"));
        const QString difference = differenceFromWholeRun(contents(folder), whole);
        QVERIFY2(difference.isEmpty(), qPrintable(QString("write %1: ").arg(failing) + difference));
    }
}

void TestFaultInjection::everyFailedCloseLeavesTheFilesWrittenWhole() {
    addTables(true);
    int closes = 0;
    int failing = 0;
    FileCalls calls;
    calls.close = [&](int fd) {
        // The descriptor is really closed before the failure is reported, so none is left open and
        // the bytes are in the file.
        const int result = ::close(fd);
        if (++closes != failing) return result;
        // EIO is 5 on Linux, which is the number in the expected message "I/O error 5".
        errno = EIO;
        return -1;
    };
    QCOMPARE(runInto(fixture_->makeFolder("whole"), calls), std::string());
    const Folder whole = contents(fixture_->root() + "/whole");
    // closes is both the loop's limit and the counter the lambda raises, so each round saves it,
    // sets it to 0 for its run and puts it back at the end.
    for (failing = 1; failing <= closes; ++failing) {
        const int allCloses = closes;
        closes = 0;
        const std::string folder = fixture_->makeFolder("k" + std::to_string(failing));
        QCOMPARE(runInto(folder, calls), std::string("I/O error 5"));
        Folder expected;
        // A failed close ends the run with that file complete and the next one not begun: for
        // failing = 2 the first two files are expected and the third is not. This relies on one
        // close per file and on the tables being exported in the order of their names, which is
        // the order of the map.
        for (auto it = whole.begin(); expected.size() < std::size_t(failing); ++it)
            expected.insert(*it);
        QCOMPARE(contents(folder), expected);
        closes = allCloses;
    }
}

READER_AWARE_TEST_MAIN(TestFaultInjection)
#include "TestFaultInjection.moc"
