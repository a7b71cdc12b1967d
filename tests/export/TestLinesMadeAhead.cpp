#include <fcntl.h>
#include <sys/stat.h>

#include <QtTest>
#include <atomic>

#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FailuresNoted.h"
#include "FolderContents.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "TableOutcomes.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"

namespace {

// A table of many batches of records (records of them), its texts holding
// what the files escape or quote, every fifth note null; bad, when not 0,
// is the number of a record whose time is no time. Beside it a table of
// one record and one of none.
void addTables(TableFixture& fixture, int bad = 0, int records = 9000) {
    fixture.runSql(
        "big.db",
        "CREATE TABLE big (name TEXT, amount INTEGER, price REAL, at DATETIME, note MEMO);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(records) +
            ")"
        " INSERT INTO big(name, amount, price, at, note) SELECT"
        " 'name ' || i || char(9) || 'tab', i * 7, i / 8.0,"
        " CASE WHEN i = " +
            std::to_string(bad) +
            " THEN 'no time' ELSE '2001-02-03 04:05:06' END,"
            " CASE WHEN i % 5 = 0 THEN NULL ELSE 'line' || char(10) || 'and \"quoted\", "
            "é ' || hex(randomblob(8)) END FROM n;");
    fixture.runSql("small.db", "CREATE TABLE small (a TEXT); INSERT INTO small VALUES ('x');");
    fixture.runSql("none.db", "CREATE TABLE none (a TEXT);");
}

struct Run {
    Folder folder;
    std::string error;
};

// The window's run writes each line before it reads the next record; a
// run promised whole lines makes them ahead, beside the writing.
Run exportWith(TableFixture& fixture, const std::string& name, ExportOptions options,
               const FileCalls& calls = {}) {
    const std::string out = fixture.makeFolder(name);
    EngineSession session;
    WatchedWindow window;
    window.folder = out;
    options.manifestPath = out + "/files.sha";
    Run run;
    try {
        runExport(window, session, FormatSettings{}, calls, options);
    } catch (const Exception& error) {
        run.error = error.Message();
    }
    run.folder = contents(out);
    return run;
}

ExportOptions linesAhead(ExportOptions options) {
    options.lineDelivery = LineDelivery::WholeLineBlocks;
    return options;
}

}  // namespace

class TestLinesMadeAhead : public QObject {
    Q_OBJECT

private slots:
    void linesMadeAheadAreThoseOfOneRecordAtATime_data();
    void linesMadeAheadAreThoseOfOneRecordAtATime();
    void aRecordFailingInALaterBatchEndsTheTableAsOneRecordAtATime_data();
    void aRecordFailingInALaterBatchEndsTheTableAsOneRecordAtATime();
    void aTableChangedWhileItsBatchesAreMadeFailsNamingItsFile();
};

void TestLinesMadeAhead::linesMadeAheadAreThoseOfOneRecordAtATime_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("nullText");
    QTest::newRow("tab-separated") << static_cast<int>(OutputFormat::TabbedText) << "";
    QTest::newRow("tab-separated, a null text")
        << static_cast<int>(OutputFormat::TabbedText) << "NULL";
    QTest::newRow("csv, a null text") << static_cast<int>(OutputFormat::Csv) << "NULL";
}

void TestLinesMadeAhead::linesMadeAheadAreThoseOfOneRecordAtATime() {
    QFETCH(int, format);
    QFETCH(QString, nullText);
    TableFixture fixture;
    addTables(fixture);
    const ExportOptions options{.format = static_cast<OutputFormat>(format),
                                .nullText = nullText.toStdString()};
    const Run one = exportWith(fixture, "one", options);
    const Run ahead = exportWith(fixture, "ahead", linesAhead(options));
    QCOMPARE(ahead.error, std::string());
    QCOMPARE(one.folder.size(), 4);
    QCOMPARE(ahead.folder, one.folder);
}

void TestLinesMadeAhead::aRecordFailingInALaterBatchEndsTheTableAsOneRecordAtATime_data() {
    QTest::addColumn<int>("bad");
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("in the first batch") << 10 << false;
    QTest::newRow("first of a later batch") << 3073 << false;
    QTest::newRow("in a later batch") << 5000 << false;
    QTest::newRow("the last record") << 9000 << false;
    QTest::newRow("keeping going") << 4000 << true;
}

void TestLinesMadeAhead::aRecordFailingInALaterBatchEndsTheTableAsOneRecordAtATime() {
    QFETCH(int, bad);
    QFETCH(bool, keepGoing);
    TableFixture fixture;
    addTables(fixture, bad);
    FailuresNoted oneFailures;
    FailuresNoted aheadFailures;
    const Run one = exportWith(fixture, "one", {.keepGoing = keepGoing ? &oneFailures : nullptr});
    const Run ahead = exportWith(fixture, "ahead",
                                 linesAhead({.keepGoing = keepGoing ? &aheadFailures : nullptr}));
    const std::string& message = keepGoing ? oneFailures.messages : one.error;
    QVERIFY2(message.find("Record: " + std::to_string(bad) + "\n") != std::string::npos,
             message.c_str());
    QCOMPARE(aheadFailures.messages, oneFailures.messages);
    QCOMPARE(ahead.error, one.error);
    QCOMPARE(ahead.folder, one.folder);
}

void TestLinesMadeAhead::aTableChangedWhileItsBatchesAreMadeFailsNamingItsFile() {
    TableFixture fixture;
    // Far more batches than are ever read ahead of the second block.
    addTables(fixture, 0, 60000);
    const std::string table = fixture.dataFolder() + "/big.db";
    // Once the first block is out, the file's times move as a writer's
    // would: the batches read from then on find another state.
    std::atomic<int> writes{0};
    const FileCalls calls{.write = [&](int fd, const void* bytes, std::size_t count) {
        if (++writes == 2) {
            const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
            utimensat(AT_FDCWD, table.c_str(), times, 0);
        }
        return ::write(fd, bytes, count);
    }};
    const Run ahead = exportWith(fixture, "ahead", linesAhead({}), calls);
    QCOMPARE(ahead.error, "Table file changed while it was read.\nFile: " + table);
    // Its lines end where a batch read before the change ended.
    const QByteArray lines = ahead.folder.value("big.txt");
    QVERIFY(lines.endsWith("\r\n"));
    QVERIFY(lines.count("\r\n") < 60001);
}

READER_AWARE_TEST_MAIN(TestLinesMadeAhead)
#include "TestLinesMadeAhead.moc"
