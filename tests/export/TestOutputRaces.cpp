/*
 * Exports the three small tables b.db, c.db and d.db, changes the file system once while the
 * export is under way, and compares the result with what a data row expects. For each row init
 * builds a new fixture, the test function hangs tamper on the first pump that shows c.db, and run
 * turns a thrown error into an Outcome. The test then checks three things: the error, the folder
 * the export had opened, and a home folder the export has no business in. Home is read before and
 * after, so a write that went through a planted link shows as a difference.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <cstdio>

#include "ExportRun.h"
#include "FolderContents.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"

namespace {

// What happens to the destination, or around it, while the run waits in a
// pump after b.txt is complete and before c.txt is created.
enum class Race {
    FileOfItsOwn,
    LinkToAFileElsewhere,
    LinkToNoFileYet,
    SecondNameOfAFileElsewhere,
    Fifo,
    Folder,
    FolderMovedAndLinkInItsPlace,
    FolderRemovedAndLinkInItsPlace,
    ChosenLinkPointedElsewhere,
    TableFileRemoved,
    TableFileEmptied,
};

// The bytes expected for the records init adds: a header line, then one line per record, with tabs
// between fields and CRLF after each line. Change these together with init.
const QByteArray kB = "Id\tName\r\n1\tAnn\r\n2\tBob\r\n";
const QByteArray kC = "Id\r\n3\r\n";
const QByteArray kD = "Id\r\n4\r\n";
const QString kRefusedC =
    "Output file c.txt is a link or a special file - select a different folder";

// A default Outcome, with empty texts and code 0, means that the run returned without an error.
struct Outcome {
    QString kind;
    QString message;
    int code = 0;
};

Outcome run(WatchedWindow& window, TSession& session) {
    try {
        runExport(window, session, FormatSettings{});
        return {};
    } catch (const EInOutError& error) {
        return {"EInOutError", QString::fromStdString(error.Message()), error.ErrorCode()};
    } catch (const EDBEngineError& error) {
        return {"EDBEngineError", QString::fromStdString(error.Message()), error.ErrorCode()};
    } catch (const Exception& error) {
        // Handlers are tried in order, so the general type has to come last; placed first, it
        // would also take errors derived from it and lose their code. No row expects the kind
        // "Exception", so an error that ends here fails the test at the comparison of kinds.
        return {"Exception", QString::fromStdString(error.Message()), 0};
    }
}

}  // namespace

// Lets a Race travel through QTest's data table as a QVariant. The macro has to stand at global
// scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Race)

// A run whose destination is tampered with between two pumps: nothing
// outside the folder the user chose changes, the files completed before stay
// complete, and the error names what went wrong.
class TestOutputRaces : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tamperingBetweenTwoPumps_data();
    void tamperingBetweenTwoPumps();

private:
    void tamper(Race race);
    std::string at(const std::string& name) const { return fixture_->root() + "/" + name; }

    std::unique_ptr<TableFixture> fixture_;
    // A stand-in for the user's home: a file an attacker would like emptied
    // and a folder whose new entries would run at the next login.
    std::string home_;
};

// QTest calls this before each data row, so a row never sees the links or files an earlier one
// planted.
void TestOutputRaces::init() {
    fixture_ = std::make_unique<TableFixture>();
    fixture_->makeFolder("out");
    home_ = fixture_->makeFolder("home");
    fixture_->writeFile("home/.bashrc", "precious");
    fixture_->makeFolder("home/autostart");
    fixture_->addTable(
        "b.db", {{"Id", "INTEGER"}, {"Name", "VARCHAR(5)"}},
        {{std::int64_t{1}, std::string("Ann")}, {std::int64_t{2}, std::string("Bob")}});
    fixture_->addTable("c.db", {{"Id", "INTEGER"}}, {{std::int64_t{3}}});
    fixture_->addTable("d.db", {{"Id", "INTEGER"}}, {{std::int64_t{4}}});
}

void TestOutputRaces::cleanup() {
    fixture_.reset();
}

// Runs inside a pump, called from the export itself. A QCOMPARE that fails here marks the test as
// failed but returns only from tamper, so the export still goes on.
void TestOutputRaces::tamper(Race race) {
    const std::string c = at("out/c.txt");
    const std::string dataC = fixture_->dataFolder() + "/c.db";
    switch (race) {
        case Race::FileOfItsOwn:
            fixture_->writeFile("out/c.txt", "planted");
            break;
        case Race::LinkToAFileElsewhere:
            QCOMPARE(::symlink((home_ + "/.bashrc").c_str(), c.c_str()), 0);
            break;
        case Race::LinkToNoFileYet:
            // The target does not exist yet. Opening such a link with O_CREAT creates the file it
            // points to, which would show up as a new entry in autostart.
            QCOMPARE(::symlink((home_ + "/autostart/c.desktop").c_str(), c.c_str()), 0);
            break;
        case Race::SecondNameOfAFileElsewhere:
            // A hard link is a regular file to lstat, unlike a symbolic link; what tells it apart
            // is its link count, here 2.
            QCOMPARE(::link((home_ + "/.bashrc").c_str(), c.c_str()), 0);
            break;
        case Race::Fifo:
            // Opening a FIFO for writing blocks until somebody reads from it, so an export that
            // simply opened the name would hang.
            QCOMPARE(::mkfifo(c.c_str(), 0600), 0);
            break;
        case Race::Folder:
            QCOMPARE(::mkdir(c.c_str(), 0700), 0);
            break;
        case Race::FolderMovedAndLinkInItsPlace:
            // A rename leaves an open descriptor of the folder valid, while the path out leads to
            // home from the next line on. Files made relative to the descriptor therefore land in
            // moved, and files made by path would land in home.
            QCOMPARE(std::rename(at("out").c_str(), at("moved").c_str()), 0);
            QCOMPARE(::symlink(home_.c_str(), at("out").c_str()), 0);
            break;
        case Race::FolderRemovedAndLinkInItsPlace:
            QVERIFY(QDir(QString::fromStdString(at("out"))).removeRecursively());
            QCOMPARE(::symlink(home_.c_str(), at("out").c_str()), 0);
            break;
        case Race::ChosenLinkPointedElsewhere:
            // symlink does not replace an existing name, so the old link has to go first. unlink
            // removes the link itself and leaves the folder out alone.
            QCOMPARE(::unlink(at("pick").c_str()), 0);
            QCOMPARE(::symlink(home_.c_str(), at("pick").c_str()), 0);
            break;
        case Race::TableFileRemoved:
            QCOMPARE(::unlink(dataC.c_str()), 0);
            break;
        case Race::TableFileEmptied:
            QCOMPARE(::truncate(dataC.c_str(), 0), 0);
            break;
    }
}

// An empty kind means that the run is expected to succeed. For engine errors the message column
// stays empty because the test does not compare it.
void TestOutputRaces::tamperingBetweenTwoPumps_data() {
    QTest::addColumn<Race>("race");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Where the folder the run opened is afterwards, and what it holds.
    QTest::addColumn<QString>("folderNow");
    QTest::addColumn<Folder>("written");
    const Folder completeB{{"b.txt", kB}};
    const QString cAlreadyThere = "Output file c.txt already exists - select a different folder";
    QTest::newRow("a file of its own at the next name")
        << Race::FileOfItsOwn << "EInOutError" << EEXIST << cAlreadyThere << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "planted"}};
    QTest::newRow("a link at the next name to a file elsewhere")
        << Race::LinkToAFileElsewhere << "EInOutError" << 105 << kRefusedC << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "<link>"}};
    QTest::newRow("a link at the next name into a folder elsewhere, to no file yet")
        << Race::LinkToNoFileYet << "EInOutError" << 105 << kRefusedC << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "<link>"}};
    // c.txt shows "precious" because it is the same file as .bashrc: that content has to survive
    // under both names.
    QTest::newRow("a second name of a file elsewhere at the next name")
        << Race::SecondNameOfAFileElsewhere << "EInOutError" << 105 << kRefusedC << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "precious"}};
    QTest::newRow("a FIFO nobody reads at the next name")
        << Race::Fifo << "EInOutError" << 105 << kRefusedC << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "<special>"}};
    QTest::newRow("a folder at the next name")
        << Race::Folder << "EInOutError" << EEXIST << cAlreadyThere << "out"
        << Folder{{"b.txt", kB}, {"c.txt", "<folder>"}};
    QTest::newRow("the folder moved and a link to another put in its place: the files follow")
        << Race::FolderMovedAndLinkInItsPlace << "" << 0 << ""
        << "moved" << Folder{{"b.txt", kB}, {"c.txt", kC}, {"d.txt", kD}};
    QTest::newRow("the folder removed and a link to another put in its place")
        << Race::FolderRemovedAndLinkInItsPlace << "EInOutError" << 3 << "Invalid filename"
        << "moved" << Folder{{"<none>", {}}};
    QTest::newRow("a chosen link to a folder pointed elsewhere: it was followed once")
        << Race::ChosenLinkPointedElsewhere << "" << 0 << ""
        << "out" << Folder{{"b.txt", kB}, {"c.txt", kC}, {"d.txt", kD}};
    QTest::newRow("the next table file removed")
        << Race::TableFileRemoved << "EDBEngineError"
        << static_cast<int>(EngineErrorCode::TableMissing) << ""
        << "out" << completeB;
    QTest::newRow("the next table file emptied")
        << Race::TableFileEmptied << "EDBEngineError"
        << static_cast<int>(EngineErrorCode::NoTableInFile) << ""
        << "out" << completeB;
}

void TestOutputRaces::tamperingBetweenTwoPumps() {
    QFETCH(Race, race);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, folderNow);
    QFETCH(Folder, written);
    WatchedWindow window;
    window.folder = at("out");
    // The link has to exist before the run starts, because the export is given pick as its folder
    // and tamper later replaces that link.
    if (race == Race::ChosenLinkPointedElsewhere) {
        QCOMPARE(::symlink(at("out").c_str(), at("pick").c_str()), 0);
        window.folder = at("pick");
    }
    window.whenLabelFirstShows("c.db", [&] { tamper(race); });
    // Read before the run but after init, so it holds .bashrc and autostart as they should still
    // be at the end.
    const Folder homeBefore = contents(home_);
    EngineSession session;
    const Outcome outcome = run(window, session);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.code, code);
    // For an engine error it is enough that the message names the table file.
    if (kind == "EDBEngineError")
        QVERIFY2(outcome.message.contains("c.db"), qPrintable(outcome.message));
    else
        QCOMPARE(outcome.message, message);
    QCOMPARE(contents(at(folderNow.toStdString())), written);
    QCOMPARE(contents(home_), homeBefore);
    // In contents a subfolder is a single entry, so the comparison of home would miss a file
    // created inside autostart. init leaves that folder empty, and it has to be empty still.
    QCOMPARE(contents(home_ + "/autostart"), Folder{});
}

READER_AWARE_TEST_MAIN(TestOutputRaces)
#include "TestOutputRaces.moc"
