#include <QtTest>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "ExportRun.h"
#include "FolderContents.h"
#include "JobSessions.h"
#include "ReaderAwareTestMain.h"
#include "TableClaims.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"

namespace {

using Positions = std::vector<std::size_t>;

// Each job a copy of the run's session with a reader of its own.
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

constexpr int kTables = 24;

std::string tableName(int table) {
    return "t" + std::to_string(100 + table);
}

// What the run writes of the fixture's tables; the table named changed
// holds "changed" in its first record.
Folder expectedFolder(const std::string& changed = {}) {
    Folder folder;
    for (int table = 0; table < kTables; ++table) {
        const std::string name = tableName(table);
        const std::string first = name == changed ? "changed" : name;
        folder.insert(QString::fromStdString(name + ".txt"),
                      QByteArray::fromStdString("Id\tName\r\n1\t" + first + "\r\n2\tsecond\r\n"));
    }
    return folder;
}

}  // namespace

// The driver every run writes its tables through: the one job on the run's
// thread and jobs beside it, each dealt its tables and reading them ahead.
class TestTableJobs : public QObject {
    Q_OBJECT
private slots:
    void claimsDealTheTablesRoundTheJobs();
    void claimsDealAgainWhenAJobJoins();
    void jobsReadingAheadLeaveWhatOneJobLeaves_data();
    void jobsReadingAheadLeaveWhatOneJobLeaves();
};

void TestTableJobs::claimsDealTheTablesRoundTheJobs() {
    TableClaims claims(7, 3);
    QCOMPARE(claims.dealt(0), (Positions{0, 3, 6}));
    QCOMPARE(claims.dealt(2), (Positions{2, 5}));
    const auto nobodyHeldUp = [](std::size_t) { return false; };
    const auto firstHeldUp = [](std::size_t owner) { return owner == 0; };
    Positions taken;
    // A job ahead of the others takes its own tables while theirs move on.
    taken.push_back(*claims.next(1, nobodyHeldUp));
    taken.push_back(*claims.next(1, nobodyHeldUp));
    // The first untaken table is job 0's, held up: job 2 takes it, and job
    // 0 passes over it to its next own.
    taken.push_back(*claims.next(2, firstHeldUp));
    taken.push_back(*claims.next(0, nobodyHeldUp));
    // Job 1's own are done: it takes the first untaken, job 2's.
    taken.push_back(*claims.next(1, nobodyHeldUp));
    taken.push_back(*claims.next(2, nobodyHeldUp));
    taken.push_back(*claims.next(0, nobodyHeldUp));
    QCOMPARE(taken, (Positions{1, 4, 0, 3, 2, 5, 6}));
    for (std::size_t job = 0; job < 3; ++job) QVERIFY(!claims.next(job, firstHeldUp));
}

// Two jobs of four working; a third joins, then near the end a fourth, and
// no job more: every table is taken once.
void TestTableJobs::claimsDealAgainWhenAJobJoins() {
    TableClaims claims(14, 4, 2);
    QCOMPARE(claims.working(), std::size_t{2});
    QCOMPARE(claims.dealt(1), (Positions{1, 3, 5, 7, 9, 11, 13}));
    QVERIFY(claims.dealt(2).empty());
    const auto nobodyHeldUp = [](std::size_t) { return false; };
    Positions taken;
    taken.push_back(*claims.next(0, nobodyHeldUp));
    taken.push_back(*claims.next(1, nobodyHeldUp));
    const std::size_t dealing = claims.dealing();
    // What the two read ahead (their next two each) stays theirs; the
    // joining job starts right after, the tables from there round the three.
    const std::optional<TableClaims::Joined> joined = claims.join();
    QVERIFY(joined);
    QCOMPARE(joined->job, std::size_t{2});
    QCOMPARE(joined->first, std::size_t{6});
    QVERIFY(claims.dealing() != dealing);
    QCOMPARE(claims.dealt(2), (Positions{6, 9, 12}));
    QCOMPARE(claims.dealt(0), (Positions{2, 4, 7, 10, 13}));
    QCOMPARE(claims.dealt(1), (Positions{3, 5, 8, 11}));
    for (int claim = 0; claim < 7; ++claim) taken.push_back(*claims.next(claim % 3, nobodyHeldUp));
    QCOMPARE(taken, (Positions{0, 1, 2, 3, 6, 4, 5, 9, 7}));
    // Near the end, every table left is dealt round the four, from the
    // first untaken.
    const std::optional<TableClaims::Joined> last = claims.join();
    QVERIFY(last);
    QCOMPARE(last->job, std::size_t{3});
    QCOMPARE(last->first, std::size_t{8});
    QCOMPARE(claims.dealt(3), (Positions{8, 12}));
    QVERIFY(!claims.join());
    for (std::size_t job = 0;; ++job) {
        const std::optional<std::size_t> position = claims.next(job % 4, nobodyHeldUp);
        if (!position) break;
        taken.push_back(*position);
    }
    std::sort(taken.begin(), taken.end());
    Positions every(14);
    std::iota(every.begin(), every.end(), std::size_t{0});
    QCOMPARE(taken, every);
}

void TestTableJobs::jobsReadingAheadLeaveWhatOneJobLeaves_data() {
    QTest::addColumn<unsigned>("jobs");
    QTest::newRow("one job") << 1u;
    QTest::newRow("three jobs") << 3u;
    QTest::newRow("more jobs than the tables keep busy") << 12u;
}

// Tables left alone long enough to be read ahead, and one changed after
// they were listed, which the reading ahead passes over: every file as
// its table stands when its turn comes.
void TestTableJobs::jobsReadingAheadLeaveWhatOneJobLeaves() {
    QFETCH(unsigned, jobs);
    TableFixture fixture;
    for (int table = 0; table < kTables; ++table)
        fixture.addTable(
            tableName(table) + ".db", {{"Id", "INTEGER"}, {"Name", "VARCHAR(20)"}},
            {{std::int64_t{1}, tableName(table)}, {std::int64_t{2}, std::string("second")}});
    // Older than the reading ahead asks of a file.
    QTest::qSleep(2100);
    EngineSession session;
    SessionsBeside beside(session);
    const ExportOptions options{.jobs = jobs, .jobSessions = &beside};

    WatchedWindow window;
    window.folder = fixture.makeFolder("left-alone");
    runExport(window, session, FormatSettings{}, options);
    QCOMPARE(contents(*window.folder), expectedFolder());

    const std::string changed = tableName(kTables / 2);
    WatchedWindow changing;
    changing.folder = fixture.makeFolder("one-changed");
    // Once the tables are listed, before any is read.
    changing.whenFirstPainted([](const WindowLook& look) { return look.tables.maximum == kTables; },
                              [&] {
                                  fixture.runSql(
                                      changed + ".db",
                                      "UPDATE " + changed + " SET Name = 'changed' WHERE Id = 1;");
                              });
    runExport(changing, session, FormatSettings{}, options);
    QCOMPARE(contents(*changing.folder), expectedFolder(changed));
}

READER_AWARE_TEST_MAIN(TestTableJobs)
#include "TestTableJobs.moc"
