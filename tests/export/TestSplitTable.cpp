/*
 * Exports a table of 6000 records with one job and with several, and expects the same files, error
 * text and noted failures either way. Each job's session reads through a wrapper around a reader
 * process, which notes the session's number when a range of rowids is requested. At least two
 * numbers noted prove that the table really was split, since equal output alone would not show it.
 * Sessions refer to the run's session and to the shared notes, so both must outlive the run.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QtTest>
#include <atomic>
#include <mutex>
#include <set>
#include <tuple>

#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FailuresNoted.h"
#include "FolderContents.h"
#include "FolderUpdate.h"
#include "JobSessions.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "TableOutcomes.h"
#include "WatchedWindow.h"
#include "client/ReaderProcess.h"
#include "datalayer/EngineSession.h"
#include "ground/ReaderProtocol.h"

namespace {

// Which of the jobs' readers were asked for a range of rowids.
struct RangeReaders {
    std::mutex mutex;
    // Holds session numbers, so a reader asked for many ranges still counts once.
    std::set<int> asked;
};

// A reader in a process of its own, its requests for ranges noted.
class NotingReader : public ReaderTransport {
public:
    NotingReader(RangeReaders& noted, int session) : noted_(noted), session_(session) {}
    bool send(const std::string& request, std::span<const int> descriptors) override {
        // The first byte of a request tells its kind, and an empty request has none to look at,
        // hence the order of the two checks. The request goes on to the process unchanged, noted
        // or not.
        if (!request.empty() &&
            request[0] == static_cast<char>(ReaderRequest::SelectRange)) {
            const std::lock_guard lock(noted_.mutex);
            noted_.asked.insert(session_);
        }
        return process_.send(request, descriptors);
    }
    bool allowMemoryFor(std::uint64_t fileBytes) override {
        return process_.allowMemoryFor(fileBytes);
    }
    FrameWait receive(std::string& reply, const std::function<bool()>& stopWanted,
                      std::uint64_t maxSize) override {
        return process_.receive(reply, stopWanted, maxSize);
    }

private:
    ReaderProcess process_;
    // Belongs to the SessionsBeside that made the session, which therefore has to live longer than
    // this reader.
    RangeReaders& noted_;
    const int session_;
};

// Each job's session reads beside the run's, through a reader of its own.
class SessionsBeside : public JobSessions {
public:
    explicit SessionsBeside(const EngineSession& run) : run_(run) {}
    std::unique_ptr<TSession> sessionForJob(const JobStop&) override {
        // Numbered per session and outside the lambda: if a session makes a second reader, it
        // notes the same number and is not mistaken for another job's.
        const int session = made_++;
        return std::make_unique<EngineSession>(run_, [this, session] {
            return std::make_unique<NotingReader>(noted, session);
        });
    }
    // Does nothing, as no test here asks a run to stop.
    void checkStop(const std::string&) const override {}

    RangeReaders noted;

private:
    const EngineSession& run_;
    int made_ = 0;
};

// A table far larger than a range, its rowids from far below zero to far
// above with gaps between, its texts holding what the files escape or
// quote; bad, when not 0, is the number of a record whose time is no time.
void addLargeTable(TableFixture& fixture, int bad = 0) {
    // Record i gets rowid (i - 3000) * 1000003: the first is -2999008997, record 3000 is 0 and the
    // last is 3000009000, so both ends lie outside 32 bits. Rowids rise with i, which makes bad
    // the record's number in reading order too; i starts at 1, so 0 spoils none. The notes contain
    // random bytes, so runs can be compared only when they read the same fixture.
    fixture.runSql(
        "big.db",
        "CREATE TABLE big (name TEXT, amount INTEGER, price REAL, at DATETIME, note MEMO);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
        " INSERT INTO big(rowid, name, amount, price, at, note) SELECT (i - 3000) * 1000003,"
        " 'name ' || i || char(9) || 'tab', i * 7, i / 8.0,"
        " CASE WHEN i = " +
            std::to_string(bad) +
            " THEN 'no time' ELSE '2001-02-03 04:05:06' END,"
            " CASE WHEN i % 5 = 0 THEN NULL ELSE 'line' || char(10) || 'and \"quoted\", "
            "é ' || hex(randomblob(8)) END FROM n;");
    // With a second table, comparing folders also shows whether a run went on after the big table
    // failed.
    fixture.runSql("small.db", "CREATE TABLE small (a TEXT); INSERT INTO small VALUES ('x');");
}

struct Run {
    Folder folder;
    // Stays empty when the run threw nothing.
    std::string error;
};

// The options come by value, and sessions, manifest path and split size are set here, so callers
// choose only what should differ between runs. An Exception is kept as text and not passed on, so
// that the folder a failed run left can still be compared.
Run exportWith(TableFixture& fixture, const std::string& name, ExportOptions options,
               const FileCalls& calls = {}, std::set<int>* rangeReaders = nullptr) {
    const std::string out = fixture.makeFolder(name);
    EngineSession session;
    // Declared after session, which it refers to, and so destroyed before it.
    SessionsBeside beside(session);
    WatchedWindow window;
    window.folder = out;
    options.jobSessions = &beside;
    // Inside the output folder on purpose: comparing two folders then compares their manifests as
    // well.
    options.manifestPath = out + "/files.sha";
    // Every table large enough: the test's tables are small.
    options.splitTableBytes = 64 * 1024;
    Run run;
    try {
        runExport(window, session, FormatSettings{}, calls, options);
    } catch (const Exception& error) {
        run.error = error.Message();
    }
    run.folder = contents(out);
    // Filled in after a failed run too, since the failure tests must also prove that the table was
    // split.
    if (rangeReaders != nullptr) *rangeReaders = beside.noted.asked;
    return run;
}

}  // namespace

class TestSplitTable : public QObject {
    Q_OBJECT

private slots:
    void aLargeTableIsWrittenAsOneReaderWritesIt_data();
    void aLargeTableIsWrittenAsOneReaderWritesIt();
    void aRecordFailingInALaterRangeEndsTheTableAsOneReaderWould_data();
    void aRecordFailingInALaterRangeEndsTheTableAsOneReaderWould();
    void aTableChangedWhileItsRangesAreReadFailsNamingItsFile();
    void anUpdatePutsTheSplitTablesFileInPlaceAsOneReaderWould();
};

void TestSplitTable::aLargeTableIsWrittenAsOneReaderWritesIt_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("nullText");
    QTest::newRow("tab-separated") << static_cast<int>(OutputFormat::TabbedText) << "";
    QTest::newRow("csv, a null text") << static_cast<int>(OutputFormat::Csv) << "NULL";
}

void TestSplitTable::aLargeTableIsWrittenAsOneReaderWritesIt() {
    QFETCH(int, format);
    QFETCH(QString, nullText);
    TableFixture fixture;
    addLargeTable(fixture);
    const ExportOptions options{.format = static_cast<OutputFormat>(format),
                                .nullText = nullText.toStdString(),
                                .lineDelivery = LineDelivery::WholeLineBlocks};
    // The two runs differ in the number of jobs alone, so any difference between their folders
    // comes from that.
    ExportOptions alone = options;
    alone.jobs = 1;
    const Run one = exportWith(fixture, "one", alone);
    ExportOptions four = options;
    four.jobs = 4;
    std::set<int> rangeReaders;
    const Run split = exportWith(fixture, "four", four, {}, &rangeReaders);
    QCOMPARE(split.error, std::string());
    // Two table files and the manifest. This makes sure the folder used as the measure is complete
    // before the other is held against it.
    QCOMPARE(one.folder.size(), 3);
    QCOMPARE(split.folder, one.folder);
    // The big table went to the job that wrote it and at least one spare.
    QVERIFY2(rangeReaders.size() >= 2, std::to_string(rangeReaders.size()).c_str());
}

void TestSplitTable::aRecordFailingInALaterRangeEndsTheTableAsOneReaderWould_data() {
    // The same number serves as i in the fixture and as the record number expected in the message.
    QTest::addColumn<int>("bad");
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("in the first range, open since the header") << 100 << false;
    QTest::newRow("in the last range") << 5990 << false;
    QTest::newRow("in a range of a lent reader") << 1500 << false;
    QTest::newRow("keeping going") << 4000 << true;
}

void TestSplitTable::aRecordFailingInALaterRangeEndsTheTableAsOneReaderWould() {
    QFETCH(int, bad);
    QFETCH(bool, keepGoing);
    TableFixture fixture;
    addLargeTable(fixture, bad);
    FailuresNoted oneFailures;
    FailuresNoted splitFailures;
    const Run one = exportWith(fixture, "one",
                               {.keepGoing = keepGoing ? &oneFailures : nullptr, .jobs = 1});
    std::set<int> rangeReaders;
    const Run split =
        exportWith(fixture, "four", {.keepGoing = keepGoing ? &splitFailures : nullptr, .jobs = 4},
                   {}, &rangeReaders);
    // Without this the comparisons below could pass with a single reader doing all the work.
    QVERIFY(rangeReaders.size() >= 2);
    if (keepGoing) {
        // Records are counted from the start of the table, not of the range they were read in:
        // record 4000 has to be reported as 4000 by the split run as well, since its messages must
        // equal these.
        QVERIFY(oneFailures.messages.find("Record: " + std::to_string(bad) + "\n") !=
                std::string::npos);
        QCOMPARE(splitFailures.messages, oneFailures.messages);
    } else {
        QVERIFY2(one.error.find("Record: " + std::to_string(bad) + "\n") != std::string::npos,
                 one.error.c_str());
    }
    // Compared when keeping going too: whatever error the single job ends with, or none, the split
    // run has to end with the same.
    QCOMPARE(split.error, one.error);
    QCOMPARE(split.folder, one.folder);
}

void TestSplitTable::aTableChangedWhileItsRangesAreReadFailsNamingItsFile() {
    TableFixture fixture;
    addLargeTable(fixture);
    const std::string table = fixture.dataFolder() + "/big.db";
    // Once the first lines are out, the file's times move as a writer's
    // would: the ranges read from then on find another state.
    std::atomic<int> writes{0};
    const FileCalls calls{.write = [&](int fd, const void* bytes, std::size_t count) {
        // The counter is atomic because jobs may write at the same time. It equals 20 exactly
        // once, so the times are moved a single time, with output already under way.
        if (++writes == 20) {
            // The first entry is the access time, left as it is; the second sets the modification
            // time to a fixed moment in the past, which differs from that of the file just made.
            // No record changes, so the run has to fail on the state of the file and not on its
            // data.
            const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
            utimensat(AT_FDCWD, table.c_str(), times, 0);
        }
        return ::write(fd, bytes, count);
    }};
    const Run split = exportWith(fixture, "four", {.jobs = 4}, calls);
    QCOMPARE(split.error, "Table file changed while it was read.\nFile: " + table);
}

void TestSplitTable::anUpdatePutsTheSplitTablesFileInPlaceAsOneReaderWould() {
    TableFixture fixture;
    addLargeTable(fixture);
    // What an update of a new folder with jobs leaves there, how many
    // tables it wrote and how many readers were asked for ranges.
    const auto update = [&](const std::string& name, unsigned jobs) {
        const std::string out = fixture.makeFolder(name);
        // Kept outside the output folder, unlike in exportWith, so the folders compared below hold
        // no manifest.
        const std::string manifest = fixture.root() + "/" + name + ".tsv";
        // Manifest path, folder and format settings repeat what the run below is given; keep the
        // two in step. The run gets a pointer to this object, which must live until the counts are
        // read.
        FolderUpdate kept(manifest, out, fixture.dataFolder(), FormatSettings{}, "",
                          OutputFormat::TabbedText, false);
        EngineSession session;
        SessionsBeside beside(session);
        WatchedWindow window;
        window.folder = out;
        runExport(window, session, FormatSettings{}, FileCalls{},
                  {.manifestPath = manifest,
                   .update = &kept,
                   .jobs = jobs,
                   .jobSessions = &beside,
                   .splitTableBytes = 64 * 1024});
        return std::tuple{contents(out), kept.written(), beside.noted.asked.size()};
    };
    const auto [oneFolder, oneWritten, oneReaders] = update("one", 1);
    // Both big and small: the folder and manifest are new, so there is nothing an update could
    // skip.
    QCOMPARE(oneWritten, std::size_t{2});
    const auto [splitFolder, splitWritten, splitReaders] = update("four", 4);
    QVERIFY(splitReaders >= 2);
    QCOMPARE(splitWritten, oneWritten);
    QCOMPARE(splitFolder, oneFolder);
}

READER_AWARE_TEST_MAIN(TestSplitTable)
#include "TestSplitTable.moc"
