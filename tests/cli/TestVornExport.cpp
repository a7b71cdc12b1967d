/*
 * Runs the exporter against tables made anew for each test and compares exit status, both output
 * streams and the files left behind. A test builds its tables through fixture_, runs the program
 * as a child process or on a pseudo-terminal, and then looks at the folder it wrote; where a
 * signal must arrive at an exact line, the export runs inside the test process instead. Tests that
 * kill the program preload KillAtCall.cpp into it and repeat the run with a later point each
 * round. main() first serves as the table reader when started as one, and sets the locale before
 * the application object exists.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <optional>
#include <tuple>

#include "CommandLine.h"
#include "ExpectedHelp.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "FolderContents.h"
#include "ProgramRun.h"
#include "InterruptSignals.h"
#include "ModalDriver.h"
#include "ProgressLine.h"
#include "Shell.h"
#include "TableFixture.h"
#include "TerminalSession.h"
#include "TerminalText.h"
#include "TerminalWindow.h"
#include "TfrmVornToTabbedText.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

// Lets a test table hold a LineDelivery column: addColumn() and QFETCH pass their values by
// meta-type.
Q_DECLARE_METATYPE(LineDelivery)

// vorn-export as its users meet it: the built program run on real table
// files, next to the window's export of the same alias, as a plain process
// and on a pseudo-terminal.
class TestVornExport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() by these names around each test function, and around each
    // data row of one, so two rows share neither tables nor output folders.
    void init();
    void cleanup();
    void theWindowAndVornExportWriteIdenticalFolders();
    void aDatabaseFileAliasIsExportedByTheWindowAndVornExportAlike();
    // Qt Test finds the rows of a test by its name with _data appended. Renaming one of the two
    // without the other leaves the test without rows, and its QFETCH lines then find no data.
    void exitStatus_data();
    void exitStatus();
    void isoNullAndManifestReachTheRun();
    void theManifestGoesToStandardOutput();
    void keepGoingPastTablesThatFail_data();
    void keepGoingPastTablesThatFail();
    void jobsLeaveWhatOneTableAtATimeLeaves_data();
    void jobsLeaveWhatOneTableAtATimeLeaves();
    void jobsPastATableFailingAmongTheirOwn_data();
    void jobsPastATableFailingAmongTheirOwn();
    void updateKeepsAFolderCurrent_data();
    void updateKeepsAFolderCurrent();
    void anUpdateKilledAtAnyPointIsCompletedByTheNext_data();
    void anUpdateKilledAtAnyPointIsCompletedByTheNext();
    void aTableThatFailsKeepsItsEarlierFileStale();
    void verifyChecksAFolderAgainstItsManifest_data();
    void verifyChecksAFolderAgainstItsManifest();
    void listingAndChoosingTables_data();
    void listingAndChoosingTables();
    void aManifestInTheAliasFolderIsRefused_data();
    void aManifestInTheAliasFolderIsRefused();
    void aMissingFolderIsCreated_data();
    void aMissingFolderIsCreated();
    void withoutATerminalEveryPromptIsCancelled_data();
    void withoutATerminalEveryPromptIsCancelled();
    void promptsAreAnsweredOnTheTerminal_data();
    void promptsAreAnsweredOnTheTerminal();
    void aPasswordFileAnswersEveryPrompt_data();
    void aPasswordFileAnswersEveryPrompt();
    void aPasswordFileOthersCouldReachIsRefused_data();
    void aPasswordFileOthersCouldReachIsRefused();
    void aSignalAtAPromptEndsTheRun_data();
    void aSignalAtAPromptEndsTheRun();
    void aSignalThatEndsTheProgramAtAPromptRestoresTheEcho_data();
    void aSignalThatEndsTheProgramAtAPromptRestoresTheEcho();
    void aSignalBetweenTwoLinesEndsTheRunThere_data();
    void aSignalBetweenTwoLinesEndsTheRunThere();
    void aSignalBetweenTwoLinesOfALaterBatchEndsTheRunThere();
    void aSignalEndsEveryTableInFlight();
    void aFileSizeLimitEndsTheRunAfterTheLastCompleteLine_data();
    void aFileSizeLimitEndsTheRunAfterTheLastCompleteLine();
    void controlBytesInNamesReachTheTerminalEscaped_data();
    void controlBytesInNamesReachTheTerminalEscaped();
    void bashCompletesOptionsAliasesAndFolders_data();
    void bashCompletesOptionsAliasesAndFolders();
    void theProgressLineFitsTheTerminal_data();
    void theProgressLineFitsTheTerminal();
    void theTableReaderIsChosenByTheProgramAlone_data();
    void theTableReaderIsChosenByTheProgramAlone();
    void aReaderThatCannotStartIsTheRunsFailureNotATables();
    void aSecondUpdateOfTheFolderWaitsForNone();
    void anUpdateUsesOnlyFilesOfItsOwn_data();
    void anUpdateUsesOnlyFilesOfItsOwn();
    void verifyNeverWaitsAndTellsEveryName_data();
    void verifyNeverWaitsAndTellsEveryName();
    void aTableIsSkippedOnlyWhenItsFileShowsEveryChange_data();
    void aTableIsSkippedOnlyWhenItsFileShowsEveryChange();
    void c1BytesReachTheTerminalEscaped_data();
    void c1BytesReachTheTerminalEscaped();
    void aPowerCutAtAnyPointLosesNothingPromised_data();
    void aPowerCutAtAnyPointLosesNothingPromised();

private:
    void addTables();
    void useLoginAlias();
    FixtureConnection addTableOfKind(const QString& kind);

    // Holds the tables and the configuration of the running test; null before init() and after
    // cleanup(), so helpers that use it can be called from a test function but not from a _data()
    // method.
    std::unique_ptr<TableFixture> fixture_;
};

namespace {

const QString kProgram = QStringLiteral(VORN_EXPORT_PATH);

// A crypt(3) SHA-512 hash of "letmein".
constexpr const char* kLetMeInHash =
    "$6$VXtqCdfDy93Q7MOg$4SLQ0zhqmYUSQSF7zbjNIstX5t39s7HNi9gophyoyuHJcMgtQqkmMIl3zFfs/"
    "6fVwTsFJPbTefvci6LiF.pfl/";

using Files = Folder;

// Runs vorn-export with arguments, standard input not a terminal, no file
// it writes allowed to grow beyond fileSizeLimit bytes.
Finished runProgram(const QStringList& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) {
    // Three arguments, the first a QString, select the function of ProgramRun.h and not this one
    // again.
    return runProgram(kProgram, arguments, fileSizeLimit);
}

// For tests that care which files exist and not what they hold. The expected lists are written in
// byte order, capitals before small letters, as in MANIFEST before alpha.txt.
QStringList names(const std::string& folder) {
    return contents(folder).keys();
}

// Runs vorn-export with options once for each of jobs, writing into a
// folder of fixture's and a manifest beside it; gives what each run said
// and left (the manifest as the entry "<manifest>").
std::pair<std::vector<Finished>, std::vector<Folder>> runWithEachJobs(
    TableFixture& fixture, const QStringList& options, const QStringList& jobs) {
    // Both vectors follow the order of jobs: with {"1", "3"} index 0 is the run of one table at a
    // time, which the callers take as the measure, and index 1 the run held against it.
    std::pair<std::vector<Finished>, std::vector<Folder>> ran;
    for (const QString& count : jobs) {
        // Each count gets a folder and a manifest of its own, out1 and out1.tsv for "1", so no run
        // meets the text files of the one before, which would make it refuse the folder.
        const std::string out = fixture.makeFolder("out" + count.toStdString());
        const QString manifest = QString::fromStdString(out) + ".tsv";
        ran.first.push_back(runProgram(options + QStringList{"--jobs", count, "--manifest",
                                                             manifest,
                                                             QString::fromStdString(out)}));
        ran.second.push_back(contents(out));
        QFile written(manifest);
        // The manifest joins the folder's entries, so that one comparison of two Folder values
        // covers both. One that cannot be opened counts as empty bytes: two runs that both left
        // none compare as equal.
        ran.second.back().insert(
            "<manifest>", written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray());
    }
    return ran;
}

// The first five columns of each line: what every manifest holds.
QByteArray firstFiveColumns(const QByteArray& manifest) {
    // An update's manifest has more than five columns, a plain export's has just these: file,
    // table, rows, bytes and SHA-256. Cut down to them, the first can be compared with the second
    // byte for byte. The empty piece that split() gives after the last LF is skipped, and each
    // kept line gets its LF back.
    QByteArray columns;
    for (const QByteArray& line : manifest.split('\n'))
        if (!line.isEmpty()) columns += line.split('\t').mid(0, 5).join('\t') + "\n";
    return columns;
}

// An update reads a table again that changed less than two seconds before
// it looked, so a table must be this old to be skipped.
void letTheTablesSettle() {
    // 2100 ms is the two seconds and a margin of 100 ms. Tests that expect "skipped as unchanged"
    // call this after making their tables and before the first update, since it is that update's
    // look at the table that counts.
    QTest::qSleep(2100);
}

}  // namespace

void TestVornExport::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void TestVornExport::cleanup() {
    // Qt Test calls this also after a check has failed and the test function has returned early,
    // so the fixture goes in that case too.
    fixture_.reset();
}

// Makes five tables of which the tests expect two to be exported: orders.db, with eleven fields of
// different types, and empty.db, which has a field and no record. The other three are there to be
// left out, so a list such as empty.txt and orders.txt also proves that nothing was written for
// them.
void TestVornExport::addTables() {
    // The first record holds what a tabbed text file is sensitive to: a line break, a tab and
    // quotes inside a memo, and more decimals than DECIMAL(10,4) keeps. The second is null in
    // seven of its eleven fields and has a letter beyond ASCII and a small negative number.
    fixture_->addTable(
        "orders.db",
        {{"Id", "AUTOINC"},
         {"Customer", "VARCHAR(20)"},
         {"Price", "FLOAT"},
         {"Total", "MONEY"},
         {"Exact", "DECIMAL(10,4)"},
         {"Day", "DATE"},
         {"At", "TIME"},
         {"Stamp", "DATETIME"},
         {"Paid", "BOOLEAN"},
         {"Note", "MEMO"},
         {"Scan", "GRAPHIC"}},
        {{std::int64_t{1}, std::string("Ann"), 2.5, 1234.5, std::string("3.14159"),
          std::string("2024-02-29"), std::string("13:05:09"), std::string("2024-12-31 23:59:00"),
          std::int64_t{1}, std::string("line\r\nbreak\t\"q\""), FixtureBlob{"\x89PNG"}},
         {std::int64_t{2}, std::string("Bjørn"), -0.001, std::monostate{}, std::monostate{},
          std::monostate{}, std::monostate{}, std::monostate{}, std::int64_t{0}, std::monostate{},
          std::monostate{}}});
    fixture_->addTable("empty.db", {{"Code", "CHAR(4)"}}, {});
    // The three left out differ in kind: one with nothing but a blob field, one named version.db,
    // and one whose name begins with a tilde.
    fixture_->addTable("pictures.db", {{"Raw", "BLOB"}}, {{FixtureBlob{"raw"}}});
    fixture_->addTable("version.db", {{"V", "INTEGER"}}, {{std::int64_t{7}}});
    fixture_->addTable("~scratch.db", {{"Id", "INTEGER"}}, {{std::int64_t{9}}});
}

// Gives the alias UserData a login, with ann as the name the prompt offers and the hash above to
// check the password against. It must run before the program does; a test that does not call it
// exports without a login.
void TestVornExport::useLoginAlias() {
    fixture_->writeConfig("[UserData]\nPATH=" + fixture_->dataFolder() +
                          "\nUSER NAME=ann\nPASSWORD HASH=" + kLetMeInHash + "\n");
}

void TestVornExport::theWindowAndVornExportWriteIdenticalFolders() {
    addTables();
    const std::string byWindow = fixture_->makeFolder("window");
    const std::string byProgram = fixture_->makeFolder("program");

    // The window half of the comparison runs in this process. It needs the Shell object made in
    // main(), which is the application object itself, hence the cast of qApp.
    EngineSession session;
    TfrmVornToTabbedText window(*static_cast<Shell*>(qApp), session);
    window.show();
    ModalDriver driver;
    // The answer is handed to the driver before the click: a modal folder dialog would hold
    // mouseClick() until something closes it.
    driver.then(chooseFolder(QString::fromStdString(byWindow)));
    QTest::mouseClick(window.btnExport, Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));

    const Finished finished = runProgram({QString::fromStdString(byProgram)});
    QCOMPARE(finished.standardError, QByteArray());
    QCOMPARE(finished.status, 0);
    // The names are checked first, because two folders left empty would be identical as well.
    QCOMPARE(names(byWindow), QStringList({"empty.txt", "orders.txt"}));
    QCOMPARE(contents(byProgram), contents(byWindow));
    // Both read the German settings the test runs under.
    QVERIFY(contents(byProgram).value("orders.txt").contains("\t2,5\t"));
}

// Here the alias names a single database file in place of a folder. Each table inside it is
// expected as a text file of its own, the empty one included, while the view gives none.
void TestVornExport::aDatabaseFileAliasIsExportedByTheWindowAndVornExportAlike() {
    const std::string tables =
        "CREATE TABLE orders(Id INTEGER, Customer VARCHAR(20), Total MONEY, Day DATE);"
        "INSERT INTO orders VALUES(1, 'Ann', 1234.5, '2024-02-29'), (2, 'Bj\xc3\xb8rn', NULL, "
        "NULL);"
        "CREATE TABLE empty(Code CHAR(4)); CREATE VIEW big AS SELECT * FROM orders;";
    // Names given to runSql() start in the folder of the tables; "../" puts the database beside
    // that folder, at the root, where the two aliases below look for it.
    fixture_->runSql("../shop.db", tables);
    // The same statements fill a database with a password, so its export must equal the window's
    // export of the open one, byte for byte.
    fixture_->runSql("../locked.db", tables, "s3cret");
    fixture_->writeConfig("[UserData]\nPATH=" + fixture_->root() +
                          "/shop.db\n[Locked]\nPATH=" + fixture_->root() + "/locked.db\n");
    const std::string byWindow = fixture_->makeFolder("window");
    const std::string byProgram = fixture_->makeFolder("program");
    const std::string fromLocked = fixture_->makeFolder("locked");

    EngineSession session;
    TfrmVornToTabbedText window(*static_cast<Shell*>(qApp), session);
    window.show();
    ModalDriver driver;
    driver.then(chooseFolder(QString::fromStdString(byWindow)));
    QTest::mouseClick(window.btnExport, Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));

    const Finished finished = runProgram({QString::fromStdString(byProgram)});
    QCOMPARE(finished.standardError, QByteArray());
    QCOMPARE(finished.status, 0);
    QCOMPARE(names(byWindow), QStringList({"empty.txt", "orders.txt"}));
    QCOMPARE(contents(byProgram), contents(byWindow));

    const std::string passwords = fixture_->writeFile("passwords", "s3cret\n");
    // The program refuses a password file on which group or others have a permission, so the mode
    // is set outright and does not depend on the umask the test runs under.
    QCOMPARE(::chmod(passwords.c_str(), 0600), 0);
    const Finished locked =
        runProgram({"--alias", "Locked", "--password-file", QString::fromStdString(passwords),
                    QString::fromStdString(fromLocked)});
    QCOMPARE(locked.standardError, QByteArray());
    QCOMPARE(locked.status, 0);
    QCOMPARE(contents(fromLocked), contents(byWindow));
}

// Each row gives the arguments, the exit status, what goes to standard error and to standard
// output, and the files left in the destination. "<root>" in an argument or a message stands for
// the fixture's folder, whose name is known only when the test runs.
void TestVornExport::exitStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("written");
    // A usage error is expected as one line naming the mistake with this text after it, all on
    // standard error and with status 2. Help asked for goes to standard output with status 0,
    // which is why the two texts are kept apart here.
    const QByteArray usage = kExpectedUsage;
    const QByteArray help = kExpectedHelp;
    const QByteArray version = "vorn-export " VORN_VERSION "\n";
    const QByteArray nothing;
    const QStringList none;
    const QStringList both{"empty.txt", "orders.txt"};

    QTest::newRow("a complete run says nothing and gives 0")
        << QStringList{"out"} << 0 << nothing << nothing << both;
    QTest::newRow("--quiet and --alias=UserData before the folder")
        << QStringList{"--quiet", "--alias=UserData", "out"} << 0 << nothing << nothing << both;
    QTest::newRow("--alias with its name after the folder, other letter case, -q")
        << QStringList{"out", "--alias", "userdata", "-q"} << 0 << nothing << nothing << both;
    // Other is an alias of other.ini alone, so the row passes only if the file given by --config
    // was read; an export by the usual configuration would end with "Unknown database alias".
    QTest::newRow("--config names the configuration in place of VORNDB_CONFIG")
        << QStringList{"--config", "<root>/other.ini", "--alias", "Other", "out"} << 0 << nothing
        << nothing << both;
    // The file is called notes.TXT, in capitals, so the row also holds the check for existing text
    // files to ignoring letter case.
    QTest::newRow("a folder holding a text file fails with the guard's message and a period")
        << QStringList{"taken"} << 1
        << QByteArray(
               "vorn-export: Possible overwrite of existing text files - select a "
               "different folder.\n")
        << nothing << QStringList{"notes.TXT"};
    QTest::newRow("an unknown alias fails with the engine's message and the file read")
        << QStringList{"--alias", "Nowhere", "out"} << 1
        << QByteArray(
               "vorn-export: Unknown database alias.\nAlias: Nowhere.\n"
               "Configuration file: <root>/aliases.ini\n")
        << nothing << none;
    QTest::newRow("an alias without a configuration file says where it looked")
        << QStringList{"--config=<root>/none.ini", "out"} << 1
        << QByteArray(
               "vorn-export: Unknown database alias.\nAlias: UserData.\n"
               "No configuration file found at <root>/none.ini\n")
        << nothing << none;
    QTest::newRow("no folder is a usage error")
        << QStringList{"--quiet"} << 2 << "vorn-export: no destination folder given\n" + usage
        << nothing << none;
    // The empty string is handed over as an argument of its own, as a shell does for "$FOLDER"
    // when the variable is empty. It must not be taken for a path to which names are then
    // appended.
    QTest::newRow("an empty folder name is a usage error, never the root folder")
        << QStringList{""} << 2 << "vorn-export: the destination folder is empty\n" + usage
        << nothing << none;
    QTest::newRow("two folders are a usage error")
        << QStringList{"out", "other"} << 2
        << "vorn-export: more than one destination folder given\n" + usage << nothing << none;
    // 65 is the first number past the range, and the next row gives no number at all; both are
    // expected to end in the same message.
    QTest::newRow("--jobs beyond the most tables at once is a usage error")
        << QStringList{"--jobs", "65", "out"} << 2
        << "vorn-export: --jobs takes a number from 0 to 64\n" + usage << nothing << none;
    QTest::newRow("-j with a word is a usage error")
        << QStringList{"-jtwo", "out"} << 2
        << "vorn-export: --jobs takes a number from 0 to 64\n" + usage << nothing << none;
    QTest::newRow("-j0 writes as many tables at once as there are processors")
        << QStringList{"-j0", "out"} << 0 << nothing << nothing << both;
    QTest::newRow("an unknown option is a usage error")
        << QStringList{"--fast", "out"} << 2 << "vorn-export: unknown option '--fast'\n" + usage
        << nothing << none;
    // Short options are read one letter at a time: q is known and x is not, so the message names
    // '-x' and not '-qx'.
    QTest::newRow("an unknown short option is a usage error")
        << QStringList{"-qx", "out"} << 2 << "vorn-export: unknown option '-x'\n" + usage << nothing
        << none;
    QTest::newRow("a null text holding a tab is a usage error")
        << QStringList{"--null", "a\tb", "out"} << 2
        << "vorn-export: the text for null values may not hold a tab, CR or LF\n" + usage << nothing
        << none;
    QTest::newRow("a manifest named like a text file is a usage error")
        << QStringList{"--manifest", "list.TXT", "out"} << 2
        << "vorn-export: the manifest needs a file name that does not match *.txt\n" + usage
        << nothing << none;
    // With "-" the manifest goes to standard output, where a later run could not read it back; an
    // update needs one that lasts from run to run.
    QTest::newRow("--update without the folder's manifest is a usage error")
        << QStringList{"--update", "--manifest", "-", "out"} << 2
        << "vorn-export: --update needs --manifest FILE, the folder's manifest\n" + usage << nothing
        << none;
    QTest::newRow("--verify with two folders is a usage error")
        << QStringList{"--verify", "list.tsv", "out", "other"} << 2
        << "vorn-export: more than one destination folder given\n" + usage << nothing << none;
    QTest::newRow("--alias without a name is a usage error")
        << QStringList{"out", "--alias"} << 2
        << "vorn-export: option '--alias' needs a value\n" + usage << nothing << none;
    QTest::newRow("--quiet=yes is a usage error")
        << QStringList{"--quiet=yes", "out"} << 2
        << "vorn-export: option '--quiet' takes no value\n" + usage << nothing << none;
    // Help asked for beside a destination wins over the export: the folder exists and must still
    // be empty afterwards.
    QTest::newRow("--help gives 0, says it on standard output and writes nothing")
        << QStringList{"out", "--help"} << 0 << nothing << help << none;
    QTest::newRow("-h is --help") << QStringList{"-h"} << 0 << nothing << help << none;
    QTest::newRow("--version gives 0 and writes nothing")
        << QStringList{"--version", "out"} << 0 << nothing << version << none;
    QTest::newRow("-V bundled after -q, and --vers shortened, are --version")
        << QStringList{"-qV", "--vers"} << 0 << nothing << version << none;
}

void TestVornExport::exitStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, written);
    addTables();
    const std::string out = fixture_->makeFolder("out");
    const std::string taken = fixture_->makeFolder("taken");
    fixture_->writeFile("taken/notes.TXT", "mine");
    // The alias Other leads to the same tables as UserData, so its row can expect the same two
    // files.
    fixture_->writeFile("other.ini", "[Other]\nPATH=userdata\n");
    const QString root = QString::fromStdString(fixture_->root());
    // Only a whole argument "out" or "taken" becomes a path below the root. The word "other" stays
    // as it is: its row must fail on the number of folders before one of them is used. Options and
    // values pass through unchanged but for "<root>".
    QStringList absolute;
    for (const QString& argument : arguments)
        absolute << (argument == "out" || argument == "taken"
                         ? root + "/" + argument
                         : QString(argument).replace("<root>", root));

    const Finished finished = runProgram(absolute);
    QCOMPARE(finished.standardError, message.replace("<root>", root.toUtf8()));
    QCOMPARE(finished.standardOutput, output);
    QCOMPARE(finished.status, status);
    // The row refused because of taken looks into that folder, to see its file still there and no
    // other beside it. The remaining rows look into out, so each usage error also proves that
    // nothing was written.
    QCOMPARE(names(status == 1 && arguments.contains("taken") ? taken : out), written);
}

void TestVornExport::isoNullAndManifestReachTheRun() {
    addTables();
    const std::string out = fixture_->makeFolder("out");
    const std::string manifest = fixture_->root() + "/manifest.tsv";

    const Finished finished =
        runProgram({"--iso", "--null", "\\N", "--manifest", QString::fromStdString(manifest),
                    QString::fromStdString(out)});
    QCOMPARE(finished.standardError, QByteArray());
    QCOMPARE(finished.status, 0);
    // The program inherits the German locale set in main(), where numbers have a decimal comma.
    // The points and the year-first dates checked here therefore come from --iso and not from the
    // environment. 3.14159 in a field of four decimals comes out as 3.1416.
    const QByteArray orders = contents(out).value("orders.txt");
    QVERIFY(orders.contains("\t2.5\t1234.5\t3.1416\t2024-02-29\t13:05:09\t2024-12-31 23:59:00\t"));
    // Neighbouring null fields of the second record, each filled with the text given by --null.
    QVERIFY(orders.contains("\t\\N\t\\N\t"));
    QFile list(QString::fromStdString(manifest));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // header, two files, and the empty rest after the last LF
    QCOMPARE(lines[0], QByteArray("file\ttable\trows\tbytes\tsha256"));
    QVERIFY(lines[1].startsWith("empty.txt\tempty.db\t0\t"));
    QVERIFY(lines[2].startsWith("orders.txt\torders.db\t2\t"));
}

// With "-" the manifest takes the place of the usual silence on standard output. The first run
// checks it in full, the second that a failing run leaves that stream empty.
void TestVornExport::theManifestGoesToStandardOutput() {
    addTables();
    const std::string out = fixture_->makeFolder("out");

    const Finished finished = runProgram({"--manifest", "-", QString::fromStdString(out)});
    QCOMPARE(finished.standardError, QByteArray());
    QCOMPARE(finished.status, 0);
    const Files written = contents(out);
    QByteArray expected = "file\ttable\trows\tbytes\tsha256\n";
    // The expected text is worked out from the files as they lie in the folder, so a size or hash
    // taken of anything but the final bytes would show. Only the record counts are given by hand:
    // none in empty.db and two in orders.db.
    for (const auto& [file, table, rows] :
         {std::tuple{"empty.txt", "empty.db", "0"}, std::tuple{"orders.txt", "orders.db", "2"}}) {
        const QByteArray bytes = written.value(file);
        expected += QByteArray(file) + "\t" + table + "\t" + rows + "\t" +
                    QByteArray::number(bytes.size()) + "\t" +
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\n";
    }
    QCOMPARE(finished.standardOutput, expected);

    // The same folder now holds the text files of the first run, so this one is refused. Not even
    // the header line may appear, or a program reading the pipe would take it for the manifest of
    // an empty export.
    const Finished failed = runProgram({"--manifest", "-", QString::fromStdString(out)});
    QCOMPARE(failed.status, 1);
    QCOMPARE(failed.standardOutput, QByteArray());
}

// A table of its kind, named after it: "sound" (one record), "damaged" (its
// schema entry broken), "locked" (a writer holds it for as long as the
// connection given back lives), "unreadable" (a stored value the engine
// cannot write, met after the header and a record are written), "vault"
// (a password nobody gives).
FixtureConnection TestVornExport::addTableOfKind(const QString& kind) {
    // A kind is written "what:name": section(':', 1) gives the part after the first colon and
    // section(':', 0, 0) the part before it. "locked:busy" thus makes busy.db and locks it.
    const std::string name = kind.section(':', 1).toStdString();
    const QString what = kind.section(':', 0, 0);
    if (what == "damaged") {
        // With writable_schema on, SQLite lets the UPDATE put a statement into the schema that it
        // does not accept there when it loads the schema. The file can still be opened, and the
        // failure appears once the table is looked at.
        fixture_->runSql(name + ".db", "CREATE TABLE " + name + "(v TEXT); INSERT INTO " + name +
                                           " VALUES('x'); PRAGMA writable_schema = ON; "
                                           "UPDATE sqlite_master SET sql = 'CREATE TABLE " +
                                           name + " AS SELECT 1';");
        // There is no lock to hold, so the connection given back is empty. Callers can store the
        // result of each kind in the same vector without asking which it was.
        return {};
    }
    if (what == "unreadable") {
        fixture_->addTable(name + ".db", {{"Day", "DATE"}},
                           {{std::string("2024-01-01")}, {std::string("not a day")}});
        return {};
    }
    fixture_->addTable(name + ".db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}},
                       what == "vault" ? "open sesame" : "");
    if (what != "locked") return {};
    FixtureConnection writer = fixture_->openWritable(name + ".db");
    // BEGIN EXCLUSIVE takes the lock at once and not at the first write, so the table is locked
    // before the program starts. Closing the connection ends the transaction, so a caller that
    // drops the result loses the lock.
    if (sqlite3_exec(writer.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("the fixture cannot lock %s", name.c_str());
    return writer;
}

void TestVornExport::keepGoingPastTablesThatFail_data() {
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("listed");
    // The messages are built from pieces because a run under --keep-going prints each failure as
    // it comes and names it again, shortened to its first line, in the summary at the end.
    const QByteArray damaged =
        "vorn-export: Table file is damaged.\ndatabase disk image is malformed\n"
        "File: <data>/broken.db.\n";
    const QByteArray locked =
        "vorn-export: Cannot read the table.\ndatabase is locked\nTable: <data>/busy.db.\n";
    // In name order the two failing tables lie between the two sound ones: accounts, broken, busy,
    // zeta. Whether zeta.txt exists thus tells a run that went on from one that stopped at the
    // first failure.
    const QStringList mixed{"sound:accounts", "damaged:broken", "locked:busy", "sound:zeta"};
    QTest::newRow("a damaged and a locked table among sound ones: 3, the sound ones written")
        << mixed << QStringList{"--keep-going"} << 3
        << damaged + locked +
               "vorn-export: 2 tables written, 2 failed:\n"
               "  broken.db: Table file is damaged.\n"
               "  busy.db: Cannot read the table.\n"
        << QStringList{"accounts.txt", "zeta.txt"} << QStringList{"accounts.txt", "zeta.txt"};
    // "<no manifest>" is what the test notes when the manifest file cannot be opened. An empty
    // list, as in the row with no table written, stands for a manifest that exists and has no line
    // after its header.
    QTest::newRow("without --keep-going the damaged table ends the run, as ever")
        << mixed << QStringList() << 1 << damaged << QStringList{"accounts.txt"}
        << QStringList{"<no manifest>"};
    // Records are counted from 1: the first date is sound and the second value is the one refused,
    // so the file already has lines when the failure comes.
    const QByteArray unreadable =
        "vorn-export: Stored value is not in the form of its field's type.\nField: Day\n"
        "Table: <data>/days.db\nRecord: 2\nValue: not a day.\n";
    QTest::newRow("without --keep-going a table failing after lines were written keeps them")
        << QStringList{"unreadable:days", "sound:zeta"} << QStringList() << 1 << unreadable
        << QStringList{"days.txt"} << QStringList{"<no manifest>"};
    QTest::newRow("with it, that table's file is removed")
        << QStringList{"unreadable:days", "sound:zeta"} << QStringList{"-k"} << 3
        << unreadable +
               "vorn-export: 1 table written, 1 failed:\n"
               "  days.db: Stored value is not in the form of its field's type.\n"
        << QStringList{"zeta.txt"} << QStringList{"zeta.txt"};
    // Status 3 is for a run in which some tables came through and some did not; with none written
    // the run has failed as a whole and gives 1. The q in -qk does not silence the failures or the
    // summary.
    QTest::newRow("no table written: 1, and the manifest lists none")
        << QStringList{"damaged:broken", "vault:vault"} << QStringList{"-qk"} << 1
        << damaged +
               "vorn-export: Insufficient rights to open the table: password required.\n"
               "Table: <data>/vault.db.\n"
               "vorn-export: 0 tables written, 2 failed:\n"
               "  broken.db: Table file is damaged.\n"
               "  vault.db: Insufficient rights to open the table: password required.\n"
        << QStringList() << QStringList();
    // Tables written at once leave what one table after another leaves.
    QTest::newRow("-k -j 3: the same messages in the same order, the same files")
        << mixed << QStringList{"-k", "-j", "3"} << 3
        << damaged + locked +
               "vorn-export: 2 tables written, 2 failed:\n"
               "  broken.db: Table file is damaged.\n"
               "  busy.db: Cannot read the table.\n"
        << QStringList{"accounts.txt", "zeta.txt"} << QStringList{"accounts.txt", "zeta.txt"};
    // Three jobs may have begun later tables before the damage is known. Neither the message of
    // busy.db nor a zeta.txt may be left to show it.
    QTest::newRow("-j 3 without -k: the first failure in order, no file of a table after it")
        << mixed << QStringList{"--jobs=3"} << 1 << damaged << QStringList{"accounts.txt"}
        << QStringList{"<no manifest>"};
    QTest::newRow("-j 2: the failing table keeps its lines, the table after it has no file")
        << QStringList{"unreadable:days", "sound:zeta"} << QStringList{"-j2"} << 1 << unreadable
        << QStringList{"days.txt"} << QStringList{"<no manifest>"};
    QTest::newRow("every table sound: 0 and not a word, as without --keep-going")
        << QStringList{"sound:accounts", "sound:zeta"} << QStringList{"--keep-going"} << 0
        << QByteArray() << QStringList{"accounts.txt", "zeta.txt"}
        << QStringList{"accounts.txt", "zeta.txt"};
}

// The manifest lists exactly the files written; a failed table is nowhere.
void TestVornExport::keepGoingPastTablesThatFail() {
    QFETCH(QStringList, tables);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, written);
    QFETCH(QStringList, listed);
    // Kept until the test function ends, because the lock on a "locked" table lasts only as long
    // as its connection. The other kinds add empty connections.
    std::vector<FixtureConnection> writers;
    for (const QString& kind : tables) writers.push_back(addTableOfKind(kind));
    const std::string out = fixture_->makeFolder("out");
    const QString manifest = QString::fromStdString(fixture_->root()) + "/manifest.tsv";

    const Finished finished =
        runProgram(options + QStringList{"--manifest", manifest, QString::fromStdString(out)});
    QCOMPARE(finished.standardError,
             message.replace("<data>", QByteArray::fromStdString(fixture_->dataFolder())));
    QCOMPARE(finished.status, status);
    QCOMPARE(names(out), written);
    QFile list(manifest);
    // Begins as the mark for a missing manifest and is emptied once the file opens. mid(1) drops
    // the header line, and the empty piece after the last LF is passed over.
    QStringList files{"<no manifest>"};
    if (list.open(QIODevice::ReadOnly)) {
        files.clear();
        for (const QByteArray& line : list.readAll().split('\n').mid(1))
            if (!line.isEmpty()) files << QString::fromUtf8(line.split('\t').first());
    }
    QCOMPARE(files, listed);
}

void TestVornExport::jobsLeaveWhatOneTableAtATimeLeaves_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("sharedFile");
    QTest::newRow("regional values") << QStringList() << false;
    QTest::newRow("--iso and --null") << QStringList{"--iso", "--null", "NULL"} << false;
    QTest::newRow("two tables that make one file: the later one is refused")
        << QStringList() << true;
}

// Tables of many batches and of none, written three at a time: the files,
// the manifest and what is said are those of one table after another.
void TestVornExport::jobsLeaveWhatOneTableAtATimeLeaves() {
    QFETCH(QStringList, options);
    QFETCH(bool, sharedFile);
    std::vector<std::vector<FixtureValue>> rows;
    // 5000 records with a line break and a tab inside a memo, a fraction and a null. Dividing by 8
    // is exact in binary, so record 1 holds 0.125 precisely and the two runs cannot differ by a
    // rounding.
    for (std::int64_t row = 0; row < 5000; ++row)
        rows.push_back({row, std::string("line\nbreak\t") + std::to_string(row),
                        static_cast<double>(row) / 8, std::monostate{}});
    const std::vector<FixtureColumn> columns{
        {"Id", "INTEGER"}, {"Memo", "MEMO"}, {"Share", "FLOAT"}, {"Day", "DATE"}};
    for (const char* name : {"alpha.db", "beta.db", "delta.db", "gamma.db"})
        fixture_->addTable(name, columns, rows);
    // A table without records and one with a single record stand between the large ones in name
    // order, so jobs finish at very different times and the order of the manifest cannot come from
    // the order of finishing.
    fixture_->addTable("empty.db", columns, {});
    fixture_->addTable("one.db", columns, {rows.front()});
    // The name differs from gamma.db in the letter case of its ending only. The file system keeps
    // two tables, but both would be written to gamma.txt.
    if (sharedFile) fixture_->addTable("gamma.DB", columns, {rows.back()});

    // One table at a time is run first and is the measure; the run with three jobs must match it
    // in message, status, files and manifest. Only then is the measure itself checked, so that two
    // equal failures do not pass.
    const auto [runs, folders] = runWithEachJobs(*fixture_, options, {"1", "3"});
    QCOMPARE(runs[1].standardError, runs[0].standardError);
    QCOMPARE(runs[1].status, runs[0].status);
    QCOMPARE(folders[1], folders[0]);
    QCOMPARE(runs[0].status, sharedFile ? 1 : 0);
    // Six tables and the manifest; with the shared file, the files of the
    // five tables before the one refused (the first of the two among
    // them), and an empty manifest.
    QCOMPARE(folders[0].size(), qsizetype(sharedFile ? 6 : 7));
}

void TestVornExport::jobsPastATableFailingAmongTheirOwn_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::newRow("--keep-going: the tables after it written") << QStringList{"-k"} << 3;
    QTest::newRow("without: none after it") << QStringList() << 1;
}

// Nine tables, two jobs: the failing fifth is the third dealt to the first
// job, between tables of its own; what is left and said is what one job
// leaves and says.
void TestVornExport::jobsPastATableFailingAmongTheirOwn() {
    QFETCH(QStringList, options);
    QFETCH(int, status);
    std::vector<FixtureConnection> writers;
    // Numbered from 0, the failing table is t4. Dealt out in turn, the first job gets t0, t2, t4,
    // t6 and t8, so it has two tables behind it and two ahead when it meets the damage, while the
    // second job has t1, t3, t5 and t7.
    for (int table = 0; table < 9; ++table)
        writers.push_back(
            addTableOfKind((table == 4 ? "damaged:t" : "sound:t") + QString::number(table)));
    const auto [runs, folders] = runWithEachJobs(*fixture_, options, {"1", "2"});
    QCOMPARE(runs[0].status, status);
    QCOMPARE(runs[1].status, runs[0].status);
    QCOMPARE(runs[1].standardError, runs[0].standardError);
    QCOMPARE(folders[1], folders[0]);
    // The damaged table leaves no file in either row. The last table tells them apart: t8.txt
    // exists when the run went on, with status 3, and is absent when it ended at t4, with status
    // 1.
    QVERIFY(!folders[0].contains("t4.txt"));
    QCOMPARE(folders[0].contains("t8.txt"), status == 3);
}

// The column change names what the test does between two updates; an empty one does nothing. The
// counts start from three tables, so adding one gives 1 written and 3 skipped, and removing one
// gives 2 skipped and 1 removed.
void TestVornExport::updateKeepsAFolderCurrent_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nothing changed: every table skipped, no record read")
        << "" << QStringList() << 0
        << QByteArray("vorn-export: 0 written, 3 skipped as unchanged\n");
    QTest::newRow("a record added: that table alone written again")
        << "add a record" << QStringList() << 0
        << QByteArray("vorn-export: 1 written, 2 skipped as unchanged\n");
    QTest::newRow("a table added")
        << "add a table" << QStringList() << 0
        << QByteArray("vorn-export: 1 written, 3 skipped as unchanged\n");
    QTest::newRow("a table removed: its file goes")
        << "remove a table" << QStringList() << 0
        << QByteArray("vorn-export: 0 written, 2 skipped as unchanged, 1 removed\n");
    QTest::newRow("a table file touched, its content the same: written again, alike")
        << "touch a table" << QStringList() << 0
        << QByteArray("vorn-export: 1 written, 2 skipped as unchanged\n");
    QTest::newRow("a table file replaced by a copy of the same size and time")
        << "replace a table" << QStringList() << 0
        << QByteArray("vorn-export: 1 written, 2 skipped as unchanged\n");
    // The option is given to the second run alone. No table has changed, yet each file may now
    // read differently, so the manifest of the first run no longer vouches for them.
    QTest::newRow("other settings: every table written again")
        << "" << QStringList{"--null", "\\N"} << 0
        << QByteArray("vorn-export: 3 written, 0 skipped as unchanged\n");
    QTest::newRow("a text file the manifest does not list is refused")
        << "add a foreign file" << QStringList() << 1
        << QByteArray(
               "vorn-export: File notes.txt in the folder is not one the manifest lists - it is "
               "not overwritten.\n");
    // The changed file keeps its size, as four letters are put in place of four. The row below
    // writes the very same bytes again, so only the file's times move, and that must not be held
    // against it.
    QTest::newRow("a text file changed since is refused")
        << "change a file" << QStringList() << 1
        << QByteArray(
               "vorn-export: File beta.txt in the folder was changed since the manifest was "
               "written - it is not overwritten.\n");
    QTest::newRow("a text file changed back, its time not, is taken by its SHA-256")
        << "rewrite a file alike" << QStringList() << 0
        << QByteArray("vorn-export: 0 written, 3 skipped as unchanged\n");
}

// After the second run the folder holds what a fresh export writes, its
// manifest true of every file; a refused run changed nothing.
void TestVornExport::updateKeepsAFolderCurrent() {
    QFETCH(QString, change);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    for (const char* name : {"alpha", "beta", "gamma"})
        fixture_->addTable(std::string(name) + ".db", {{"Name", "VARCHAR(10)"}, {"N", "INTEGER"}},
                           {{std::string(name), std::int64_t{1}}});
    letTheTablesSettle();
    const QString root = QString::fromStdString(fixture_->root());
    const QString data = QString::fromStdString(fixture_->dataFolder());
    // The manifest lies in the folder it describes, as a nightly update would keep it. Neither the
    // folder nor the manifest exists at the first run, which therefore writes all three tables.
    const QStringList update{"--update", "--manifest", root + "/out/MANIFEST", root + "/out"};
    const Finished first = runProgram(update);
    QCOMPARE(first.standardError, QByteArray("vorn-export: 3 written, 0 skipped as unchanged\n"));
    QCOMPARE(first.status, 0);
    // The bytes of the name in the form the system calls below take; the Qt calls use the QString
    // in data.
    const QByteArray beta = (data + "/beta.db").toLocal8Bit();
    if (change == "add a record") {
        fixture_->runSql("beta.db", "INSERT INTO beta VALUES('more', 2);");
    } else if (change == "add a table") {
        fixture_->addTable("delta.db", {{"Id", "INTEGER"}}, {{std::int64_t{4}}});
    } else if (change == "remove a table") {
        QVERIFY(QFile::remove(data + "/gamma.db"));
    } else if (change == "touch a table") {
        // A null pointer for the times sets both to the present moment. The content stays, so the
        // table is read again and its text file comes out the same.
        QCOMPARE(::utimensat(AT_FDCWD, beta.constData(), nullptr, 0), 0);
    } else if (change == "replace a table") {
        // The copy is given the old access and modification times and then renamed over the table.
        // Size, time and content agree with the table of the first run; what still differs is the
        // inode and the time of the last status change.
        struct stat before {};
        QCOMPARE(::stat(beta.constData(), &before), 0);
        QVERIFY(QFile::copy(data + "/beta.db", data + "/copy.tmp"));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, (data + "/copy.tmp").toLocal8Bit().constData(), times, 0),
                 0);
        QCOMPARE(::rename((data + "/copy.tmp").toLocal8Bit().constData(), beta.constData()), 0);
    } else if (change == "add a foreign file") {
        fixture_->writeFile("out/notes.txt", "mine");
    } else if (change == "change a file" || change == "rewrite a file alike") {
        // The file is read, altered in memory and written back whole. For "rewrite a file alike"
        // the bytes go back as they were, so the update has to compare the SHA-256 to find that
        // nothing changed.
        const Files written = contents(root.toStdString() + "/out");
        QByteArray bytes = written.value("beta.txt");
        if (change == "change a file") bytes.replace("beta", "BETA");
        fixture_->writeFile("out/beta.txt", bytes.toStdString());
    }
    // Taken after the change and before the second run, so a refused run is held to leaving the
    // folder as it found it, with the foreign or altered file in it.
    const Files before = contents(root.toStdString() + "/out");

    const Finished second = runProgram(options + update);
    QCOMPARE(second.standardError, message);
    QCOMPARE(second.status, status);
    if (status != 0) {
        QCOMPARE(contents(root.toStdString() + "/out"), before);
        return;
    }
    // A plain export into a folder of its own, with the same options, is the measure: an updated
    // folder may not differ from one written from nothing.
    const Finished fresh =
        runProgram(options + QStringList{"--manifest", root + "/fresh.tsv", root + "/fresh"});
    QCOMPARE(fresh.status, 0);
    Files kept = contents(root.toStdString() + "/out");
    // take() removes the manifest from the entries, so the comparison below covers the text files
    // alone; the manifest is compared by its first five columns after that.
    const QByteArray manifest = kept.take("MANIFEST");
    QCOMPARE(kept, contents(root.toStdString() + "/fresh"));
    QFile freshManifest(root + "/fresh.tsv");
    QVERIFY(freshManifest.open(QIODevice::ReadOnly));
    QCOMPARE(firstFiveColumns(manifest), freshManifest.readAll());
    QCOMPARE(runProgram({"--verify", root + "/out/MANIFEST"}).status, 0);
}

// Under --keep-going an update goes on past a locked table; the table's
// earlier file stays, listed as stale, until a later run writes it again.
void TestVornExport::aTableThatFailsKeepsItsEarlierFileStale() {
    for (const char* name : {"alpha", "beta", "gamma"})
        fixture_->addTable(std::string(name) + ".db", {{"Name", "VARCHAR(10)"}},
                           {{std::string(name)}});
    letTheTablesSettle();
    const QString root = QString::fromStdString(fixture_->root());
    const QStringList update{"-k", "--update", "--manifest", root + "/out/MANIFEST", root + "/out"};
    QCOMPARE(runProgram(update).status, 0);
    // The text files as the first run left them. The failing run may not alter a byte of them, not
    // even of the one for the table it could not read.
    Files before = contents(root.toStdString() + "/out");
    before.remove("MANIFEST");
    // The record must be added before the exclusive lock is taken below, or this write would
    // itself be locked out.
    fixture_->runSql("beta.db", "INSERT INTO beta VALUES('more');");
    // delta.db is new and locked, beta.db is changed and locked. The pair shows both cases: a
    // failing table without an earlier file, and one whose earlier file stays and becomes stale.
    FixtureConnection writer = addTableOfKind("locked:delta");
    // Held in an optional so that the lock can be given up in the middle of the test, before the
    // later run.
    std::optional<FixtureConnection> betaWriter = fixture_->openWritable("beta.db");
    QCOMPARE(sqlite3_exec(betaWriter->get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
             SQLITE_OK);

    const Finished failed = runProgram(update);
    const QByteArray data = QByteArray::fromStdString(fixture_->dataFolder());
    // The failures come in name order and then the summary: alpha and gamma skipped, beta and
    // delta failed. Only the line for beta speaks of an earlier file, since delta never had one.
    QCOMPARE(failed.standardError,
             "vorn-export: Cannot read the table.\ndatabase is locked\nTable: " + data +
                 "/beta.db.\n"
                 "vorn-export: Cannot read the table.\ndatabase is locked\nTable: " +
                 data +
                 "/delta.db.\n"
                 "vorn-export: 0 tables written, 2 skipped as unchanged, 2 failed:\n"
                 "  beta.db: Cannot read the table. (earlier file kept, stale)\n"
                 "  delta.db: Cannot read the table.\n");
    // 3 although no table was written: two were found current. A run in which no table at all came
    // through is expected to give 1.
    QCOMPARE(failed.status, 3);
    Files kept = contents(root.toStdString() + "/out");
    const QList<QByteArray> lines = kept.take("MANIFEST").split('\n');
    QCOMPARE(kept, before);
    // The header, alpha, beta, gamma and the empty piece after the last LF make five, so beta is
    // at index 2. delta.db has no text file and must not be listed.
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[2].startsWith("beta.txt\t") && lines[2].endsWith("\tstale"), lines[2]);
    const Finished verified = runProgram({"--verify", root + "/out/MANIFEST"});
    // beta.txt is unharmed and matches its line, yet the check reports it and gives 1, because the
    // manifest itself marks it as behind its table.
    QCOMPARE(verified.standardOutput, QByteArray("beta.txt: stale\n"));
    QCOMPARE(verified.status, 1);

    // With both locks gone the same command writes two tables, beta with its added record and
    // delta for the first time, and the mark in the manifest goes with the rewriting.
    betaWriter.reset();
    writer.reset();
    const Finished later = runProgram(update);
    QCOMPARE(later.standardError, QByteArray("vorn-export: 2 written, 2 skipped as unchanged\n"));
    QCOMPARE(later.status, 0);
    QVERIFY(contents(root.toStdString() + "/out").value("beta.txt").endsWith("more\r\n"));
}

// kill -9 just before each call that changes a file in turn (a file made,
// written, synced, cut, renamed or removed), until a run gets through: each
// file is then its old whole self or its new whole self, and the next
// --update ends with what a fresh export writes.
void TestVornExport::anUpdateKilledAtAnyPointIsCompletedByTheNext_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one table at a time") << QStringList();
    QTest::newRow("two at once") << QStringList{"--jobs", "2"};
}

void TestVornExport::anUpdateKilledAtAnyPointIsCompletedByTheNext() {
    QFETCH(QStringList, options);
#if defined(VORN_SANITIZED)
    QSKIP("AddressSanitizer's runtime must come first; a preloaded library cannot");
#endif
    for (const char* name : {"alpha", "beta", "gamma", "delta"})
        fixture_->addTable(std::string(name) + ".db", {{"Name", "VARCHAR(10)"}, {"N", "INTEGER"}},
                           {{std::string(name), std::int64_t{1}},
                            {std::string(name), std::int64_t{2}},
                            {std::string(name), std::int64_t{3}}});
    const QString root = QString::fromStdString(fixture_->root());
    // The folder base is made once and copied for each round, so that each kill meets the same
    // starting point.
    const Finished first =
        runProgram({"--update", "--manifest", root + "/base/MANIFEST", root + "/base"});
    QCOMPARE(first.status, 0);
    // The update has to do each kind of work: write a file anew for beta, remove the one for gamma
    // and make one for epsilon. Without one of the three, no kill would fall into that part of the
    // run.
    fixture_->runSql("beta.db", "INSERT INTO beta VALUES('more', 4);");
    QVERIFY(QFile::remove(QString::fromStdString(fixture_->dataFolder()) + "/gamma.db"));
    fixture_->addTable("epsilon.db", {{"Id", "INTEGER"}}, {{std::int64_t{5}}});
    const Finished fresh = runProgram({"--manifest", root + "/fresh.tsv", root + "/fresh"});
    QCOMPARE(fresh.status, 0);
    // The two states a text file may be found in: as base has it, or as a plain export of the
    // changed tables writes it.
    const Files before = contents(root.toStdString() + "/base");
    const Files after = contents(root.toStdString() + "/fresh");
    QFile freshManifest(root + "/fresh.tsv");
    QVERIFY(freshManifest.open(QIODevice::ReadOnly));
    const QByteArray freshColumns = freshManifest.readAll();

    const QStringList update{"--update", "--manifest", root + "/out/MANIFEST", root + "/out"};
    int point = 1;
    // One round for each point: copy the folder, run until killed there, check what is left, let a
    // normal update finish it and check again. There is no upper bound; the loop ends with the
    // first round that has fewer file calls than point.
    for (;; ++point) {
        QVERIFY(QDir(root + "/out").removeRecursively());
        // cp -a keeps the times of the files, so the copy looks to the update as the folder did
        // when its manifest was written.
        QCOMPARE(QProcess::execute("cp", {"-a", root + "/base", root + "/out"}), 0);
        QProcess killed;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for this one process only. The runs below that complete and verify the folder
        // inherit the test's own environment and are not counted or killed.
        environment.insert("LD_PRELOAD", VORN_KILL_AT_CALL_PATH);
        environment.insert("VORN_KILL_AT_CALL", QString::number(point));
        killed.setProcessEnvironment(environment);
        killed.setStandardInputFile(QProcess::nullDevice());
        killed.start(kProgram, options + update);
        QVERIFY(killed.waitForFinished(-1));
        const QByteArray where = "killed before call " + QByteArray::number(point);
        // A kill shows as a crash and not as an exit code. A normal end means point lies beyond
        // the last counted call; such a run must have given 0.
        const bool gotThrough = killed.exitStatus() == QProcess::NormalExit;
        QVERIFY2(!gotThrough || killed.exitCode() == 0, where.constData());
        // Checked before the next update can mend it. Only names ending in .txt must be whole: the
        // manifest and working files such as .beta.txt.vorn-partial may be in the middle of a
        // change.
        Files left = contents(root.toStdString() + "/out");
        for (auto file = left.cbegin(); file != left.cend(); ++file)
            if (file.key().endsWith(".txt", Qt::CaseInsensitive))
                QVERIFY2(file.value() == before.value(file.key()) ||
                             file.value() == after.value(file.key()),
                         (where + ": " + file.key().toUtf8() + " is not whole").constData());
        // The command that was cut short is given again, without options, so in the row with two
        // jobs the work is completed by one. Its result must not depend on how the killed run had
        // shared out the tables.
        const Finished next = runProgram(update);
        QVERIFY2(next.status == 0, (where + ": " + next.standardError).constData());
        Files kept = contents(root.toStdString() + "/out");
        const QByteArray manifest = kept.take("MANIFEST");
        QVERIFY2(kept == after, where.constData());
        QVERIFY2(firstFiveColumns(manifest) == freshColumns, where.constData());
        QVERIFY2(runProgram({"--verify", root + "/out/MANIFEST"}).status == 0, where.constData());
        // The round that was not killed goes through the same checks as the others before the loop
        // ends.
        if (gotThrough) break;
    }
    // Each table written makes, writes, syncs and renames at least.
    QVERIFY2(point > 12, QByteArray::number(point).constData());
}

// Paths in the arguments are relative to the root. The manifest is written into the exported
// folder; the rows differ in what is done to the folder afterwards and in whether the command
// names the folder.
void TestVornExport::verifyChecksAFolderAgainstItsManifest_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("message");
    // Only the manifest is given, so the folder checked is the one it lies in. The rows that move
    // it to the root show the other side: without a folder named, the text files are looked for
    // beside it and found missing.
    const QStringList beside{"--verify", "out/manifest.tsv"};
    QTest::newRow("a folder as it was written passes, silently")
        << "" << beside << 0 << QByteArray() << QByteArray();
    QTest::newRow("a byte changed in place: same size and records, other SHA-256")
        << "change a byte" << beside << 1 << QByteArray("orders.txt: SHA-256 differs\n")
        << QByteArray();
    // The header "Code" with its CR LF is 6 bytes. The line added to it, "ABCD" and CR LF, is 6
    // more, which gives the 12 bytes against 6 and the 1 record against 0 in the message.
    QTest::newRow("a record added: every figure differs")
        << "add a record" << beside << 1
        << QByteArray(
               "empty.txt: 12 bytes, the manifest says 6; 1 record, the manifest says 0; "
               "SHA-256 differs\n")
        << QByteArray();
    // A renamed file is reported twice, once as the listed name that is gone and once as a name
    // nobody listed.
    QTest::newRow("a missing file and a file the manifest does not list")
        << "rename a file" << beside << 1
        << QByteArray("orders.txt: missing\nold orders.txt: not in the manifest\n") << QByteArray();
    QTest::newRow("the manifest elsewhere, the folder given")
        << "move the manifest" << QStringList{"--verify", "manifest.tsv", "out"} << 0
        << QByteArray() << QByteArray();
    QTest::newRow("the manifest elsewhere, the folder not given: every file missing")
        << "move the manifest" << QStringList{"--verify", "manifest.tsv"} << 1
        << QByteArray("empty.txt: missing\norders.txt: missing\n") << QByteArray();
    QTest::newRow("no manifest at all fails naming it")
        << "" << QStringList{"--verify", "none.tsv", "out"} << 1 << QByteArray()
        << QByteArray(
               "vorn-export: Invalid filename.\n<root>/none.tsv: No such file or directory\n");
    QTest::newRow("a file that is not a manifest fails")
        << "" << QStringList{"--verify", "aliases.ini", "out"} << 1 << QByteArray()
        << QByteArray("vorn-export: The manifest is not one vorn-export writes.\n");
}

// Reads no table: the alias's folder is gone before the check.
void TestVornExport::verifyChecksAFolderAgainstItsManifest() {
    QFETCH(QString, change);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, message);
    addTables();
    const QString root = QString::fromStdString(fixture_->root());
    const Finished exported = runProgram({"--manifest", root + "/out/manifest.tsv", root + "/out"});
    QCOMPARE(exported.status, 0);
    QVERIFY(QDir(QString::fromStdString(fixture_->dataFolder())).removeRecursively());
    if (change == "change a byte") {
        QFile orders(root + "/out/orders.txt");
        QVERIFY(orders.open(QIODevice::ReadWrite));
        QVERIFY(orders.seek(0));
        QVERIFY(orders.putChar('i'));
    } else if (change == "add a record") {
        QFile empty(root + "/out/empty.txt");
        // Append puts the line after the header, as if the empty table had gained a record. The 6
        // written bytes are checked because the expected message counts them.
        QVERIFY(empty.open(QIODevice::Append));
        QCOMPARE(empty.write("ABCD\r\n"), 6);
    } else if (change == "rename a file") {
        QVERIFY(QFile::rename(root + "/out/orders.txt", root + "/out/old orders.txt"));
    } else if (change == "move the manifest") {
        QVERIFY(QFile::rename(root + "/out/manifest.tsv", root + "/manifest.tsv"));
    }
    QStringList absolute;
    // Each argument that is not an option becomes a path below the root, including none.tsv, which
    // does not exist, and aliases.ini, which exists and is no manifest.
    for (const QString& argument : arguments)
        absolute << (argument.startsWith("--") ? argument : root + "/" + argument);

    const Finished finished = runProgram(absolute);
    QCOMPARE(finished.standardOutput, output);
    QCOMPARE(finished.standardError, message.replace("<root>", root.toUtf8()));
    QCOMPARE(finished.status, status);
}

void TestVornExport::listingAndChoosingTables_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("written");
    const QByteArray usage = kExpectedUsage;
    const QStringList none;
    // The table named with a tab and an escape character is shown with \x09 and \x1B, so the one
    // real tab of its line still separates table and file and a script can split there.
    QTest::newRow("--list names each table an export writes and its file, escaped")
        << QStringList{"--list"} << 0
        << QByteArray(
               "empty.db\tempty.txt\nodd\\x09\\x1B.db\todd\\x09\\x1B.txt\n"
               "orders.db\torders.txt\n")
        << QByteArray() << none;
    QTest::newRow("--list with patterns, letter case ignored")
        << QStringList{"--list", "--table", "OR*", "--table=E?PTY.DB"} << 0
        << QByteArray("empty.db\tempty.txt\norders.db\torders.txt\n") << QByteArray() << none;
    QTest::newRow("--table exports only the tables matching it")
        << QStringList{"--table", "[oz]rders.*", "out"} << 0 << QByteArray() << QByteArray()
        << QStringList{"orders.txt"};
    // The first pattern matches tables and the second none. One idle pattern is enough to refuse
    // the run, so a mistyped name does not pass unseen beside a good one.
    QTest::newRow("a pattern matching no table is a usage error naming it")
        << QStringList{"--table", "*.db", "--table", "inv*", "out"} << 2 << QByteArray()
        << "vorn-export: no table matches the pattern 'inv*'\n" + usage << none;
    // version.db exists in the folder but is not exported, so for --table it is as good as absent.
    QTest::newRow("a pattern matching only a table left out matches no table")
        << QStringList{"--table", "version.db", "out"} << 2 << QByteArray()
        << "vorn-export: no table matches the pattern 'version.db'\n" + usage << none;
    QTest::newRow("--list takes no destination")
        << QStringList{"--list", "out"} << 2 << QByteArray()
        << "vorn-export: --list takes no destination folder\n" + usage << none;
}

void TestVornExport::listingAndChoosingTables() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, written);
    addTables();
    // Added to the usual tables in each row; the rows with patterns thereby show that it is left
    // out when nothing matches it.
    fixture_->addTable("odd\t\x1b.db", {{"Id", "INTEGER"}}, {{std::int64_t{1}}});
    const std::string out = fixture_->makeFolder("out");
    // The names at the root are compared before and after the run, so a list or a refused command
    // that made a file or folder beside the destination would show.
    const QStringList before = names(fixture_->root());
    QStringList absolute;
    for (const QString& argument : arguments)
        absolute << (argument == "out" ? QString::fromStdString(out) : argument);

    const Finished finished = runProgram(absolute);
    QCOMPARE(finished.standardError, message);
    QCOMPARE(finished.standardOutput, output);
    QCOMPARE(finished.status, status);
    QCOMPARE(names(out), written);
    QCOMPARE(names(fixture_->root()), before);
}

// The paths reach the folder of the tables in different ways: directly, through a folder below it,
// through a link, and through a folder that does not exist yet. Comparing the written path with
// the alias's path would catch only the first three.
void TestVornExport::aManifestInTheAliasFolderIsRefused_data() {
    QTest::addColumn<QString>("manifest");
    QTest::newRow("a table file of the alias") << "userdata/orders.db";
    QTest::newRow("a new file beside the table files") << "userdata/list.tsv";
    QTest::newRow("a folder below the alias folder") << "userdata/old/list.tsv";
    QTest::newRow("the alias folder reached through a link") << "link/list.tsv";
    QTest::newRow("a folder still to be made below the alias folder") << "link/new/list.tsv";
}

// Checked before anything is written: not even the missing destination is made.
void TestVornExport::aManifestInTheAliasFolderIsRefused() {
    QFETCH(QString, manifest);
    addTables();
    // Only "old" is made. "new" in the last row stays missing, so the check has to work from the
    // part of the path that exists.
    fixture_->makeFolder("userdata/old");
    const std::string root = fixture_->root();
    QVERIFY(QFile::link(QString::fromStdString(fixture_->dataFolder()),
                        QString::fromStdString(root) + "/link"));
    // The bytes of the tables before the run. One row names orders.db itself as the manifest,
    // which a run that opened the file for writing would already have emptied.
    const Files tables = contents(fixture_->dataFolder());
    const QString path = QString::fromStdString(root) + "/" + manifest;

    const Finished finished =
        runProgram({"--manifest", path, QString::fromStdString(root) + "/nightly"});
    QCOMPARE(finished.standardError,
             "vorn-export: The manifest may not be written into the folder of the alias's "
             "tables.\n" +
                 path.toUtf8() + "\n");
    QCOMPARE(finished.status, 1);
    QCOMPARE(contents(fixture_->dataFolder()), tables);
    QCOMPARE(contents(root + "/nightly"), Files({{"<none>", {}}}));
}

void TestVornExport::aMissingFolderIsCreated_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Folder>("root");
    // What the root holds without a destination: the configuration, the plain file and the folder
    // of tables. Failing rows must end with exactly this, so a folder made before the failure has
    // to be gone again.
    const Folder before{{"aliases.ini", "<file>"}, {"plain", "<file>"}, {"userdata", "<folder>"}};
    Folder created = before;
    created["nightly"] = "<folder>";
    QTest::newRow("a missing folder whose parent exists is made, less the umask, manifest inside")
        << QStringList() << "nightly" << 0 << QByteArray() << created;
    QTest::newRow("a run that fails on the alias before writing a file takes its folder away")
        << QStringList{"--alias", "Nowhere"} << "nightly" << 1
        << QByteArray(
               "vorn-export: Unknown database alias.\nAlias: Nowhere.\n"
               "Configuration file: <root>/aliases.ini\n")
        << before;
    QTest::newRow("a run without a configuration file leaves no folder either")
        << QStringList{"--config", "<root>/none.ini"} << "nightly" << 1
        << QByteArray(
               "vorn-export: Unknown database alias.\nAlias: UserData.\n"
               "No configuration file found at <root>/none.ini\n")
        << before;
    // Only the last part of the path is made. With its parent missing too the run fails, and does
    // not build the whole path from what may be a typing error.
    QTest::newRow("a folder whose parent is missing fails with the message of a vanished one")
        << QStringList() << "gone/nightly" << 1
        << QByteArray(
               "vorn-export: Invalid filename.\n<root>/gone/nightly: No such file or directory\n")
        << before;
    QTest::newRow("a folder below a file fails, naming the path and the reason")
        << QStringList() << "plain/nightly" << 1
        << QByteArray("vorn-export: Invalid filename.\n<root>/plain/nightly: Not a directory\n")
        << before;
}

void TestVornExport::aMissingFolderIsCreated() {
    QFETCH(QStringList, options);
    QFETCH(QString, destination);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(Folder, root);
    addTables();
    fixture_->writeFile("plain", "");
    const QString path = QString::fromStdString(fixture_->root()) + "/" + destination;

    const QString rootPath = QString::fromStdString(fixture_->root());
    QStringList arguments;
    for (const QString& option : options) arguments << QString(option).replace("<root>", rootPath);

    // The program inherits this umask, so the folder it makes should have 0777 less 027, that is
    // 0750, as checked at the end. The old mask is put back right after the run.
    const mode_t umask = ::umask(027);
    const Finished finished =
        runProgram(arguments + QStringList{"--manifest", path + "/manifest.tsv", path});
    ::umask(umask);
    QCOMPARE(finished.standardError,
             message.replace("<root>", QByteArray::fromStdString(fixture_->root())));
    QCOMPARE(finished.status, status);
    // Only kinds are recorded, not bytes: the question is which names exist at the root and
    // whether each is a folder.
    Folder found;
    for (const QString& name : names(fixture_->root()))
        found[name] = QFileInfo(QString::fromStdString(fixture_->root()) + "/" + name).isDir()
                          ? "<folder>"
                          : "<file>";
    QCOMPARE(found, root);
    // The failing rows have no folder to look at, so they end here.
    if (status != 0) return;
    QCOMPARE(names(path.toStdString()), QStringList({"empty.txt", "manifest.tsv", "orders.txt"}));
    struct stat made {};
    QCOMPARE(::stat(path.toLocal8Bit().constData(), &made), 0);
    // 07777 keeps the permission bits together with set-user-ID, set-group-ID and sticky, and
    // drops the file type, so one of those three set by accident would also be noticed.
    QCOMPARE(made.st_mode & 07777, mode_t{0750});
}

void TestVornExport::withoutATerminalEveryPromptIsCancelled_data() {
    QTest::addColumn<bool>("login");
    QTest::addColumn<QByteArray>("message");
    // The closing quote (0x27) lies below the point: no period is added.
    QTest::newRow("a login fails as a cancelled login dialog does")
        << true << QByteArray("vorn-export: Cannot connect to database 'UserData'\n");
    QTest::newRow("a table password fails with the engine's insufficient rights")
        << false
        << QByteArray(
               "vorn-export: Insufficient rights to open the table: password required.\nTable: ") +
               "<data>/vault.db.\n";
}

void TestVornExport::withoutATerminalEveryPromptIsCancelled() {
    QFETCH(bool, login);
    QFETCH(QByteArray, message);
    if (login) useLoginAlias();
    // accounts.db comes before vault.db, so without a login its file is complete when the password
    // is asked for. With a login the run fails earlier and the folder stays empty.
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    // runProgram() gives the null device as standard input, so there is no one to ask. The run
    // must fail as if the prompt had been dismissed, and not wait.
    const Finished failed = runProgram({QString::fromStdString(out)});
    QCOMPARE(failed.standardError,
             message.replace("<data>", QByteArray::fromStdString(fixture_->dataFolder())));
    QCOMPARE(failed.status, 1);
    // Files written before the failure are kept, as the window keeps them.
    QCOMPARE(contents(out), login ? Files() : (Files{{"accounts.txt", "Name\r\nAnn\r\n"}}));
}

void TestVornExport::promptsAreAnsweredOnTheTerminal_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one table at a time") << QStringList();
    QTest::newRow("two at once: the login asked once, the table's password by its job")
        << QStringList{"--jobs", "2"};
}

void TestVornExport::promptsAreAnsweredOnTheTerminal() {
    QFETCH(QStringList, options);
    useLoginAlias();
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    // The rows differ only in the number of jobs, and the dialogue below is the same for both: the
    // login must be asked once, not once for each job.
    TerminalSession terminal(kProgram, options + QStringList{QString::fromStdString(out)});
    QVERIFY2(terminal.started(), qPrintable(terminal.failure()));
    // waitFor() looks only at what came since its last match, so two equal prompts are told apart.
    // The prompt text has CR LF where the program writes LF, because the terminal adds the CR. An
    // empty line then accepts the name in brackets.
    QVERIFY(terminal.waitFor("Database login for UserData\r\nUser name [ann]: "));
    terminal.type("\n");
    QVERIFY(terminal.waitFor("Password: "));
    // Checked while the prompt is waiting and before anything is typed: the echo must already be
    // off when the first letter comes.
    QVERIFY(!terminal.echoes());
    terminal.type("letmein\n");
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    QVERIFY(!terminal.echoes());
    terminal.type("wrong\n");
    // A wrong password for a table brings the same prompt again instead of ending the run.
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    terminal.type("open sesame\n");
    QCOMPARE(terminal.finish(), 0);

    // The echo is checked again once the program is gone, since the setting belongs to the
    // terminal and would outlast it.
    QVERIFY(terminal.echoes());
    // Looks for the typed words in all that the terminal showed. "sesame" is enough for the
    // table's password, and "wrong" is in none of the messages this run should print.
    for (const QByteArray typed : {"letmein", "wrong", "sesame"})
        QVERIFY2(!terminal.output().contains(typed), typed.constData());
    QCOMPARE(contents(out), (Files{{"accounts.txt", "Name\r\nAnn\r\n"},
                                   {"vault.txt", "Secret\r\ngold\r\n"}}));
}

// The file's lines are tried one after another for the login and again for the table. An expected
// failure is the same as at a dismissed prompt, so a job without a terminal fails in the same
// words.
void TestVornExport::aPasswordFileAnswersEveryPrompt_data() {
    QTest::addColumn<QByteArray>("passwords");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Files>("written");
    QTest::addColumn<QStringList>("options");
    const Files both{{"accounts.txt", "Name\r\nAnn\r\n"}, {"vault.txt", "Secret\r\ngold\r\n"}};
    // The login fails with the first line and passes with the third; the table takes the fourth.
    // The empty second line must not count as a password, and the CR before the third line's LF
    // must not become part of one.
    QTest::newRow("each password tried in turn, CR LF line ends, empty lines skipped")
        << QByteArray("wrong\n\nletmein\r\nopen sesame\n") << 0 << QByteArray() << both << QStringList();
    QTest::newRow("two tables at once, the login asked once, each job given the passwords")
        << QByteArray("wrong\n\nletmein\r\nopen sesame\n") << 0 << QByteArray() << both
        << QStringList{"-j", "2"};
    // " open" keeps its leading blank and is tried as it stands; the last line counts though no LF
    // follows it.
    QTest::newRow("a last line without its line end, blanks kept as part of a password")
        << QByteArray("letmein\n open\nopen sesame") << 0 << QByteArray() << both
        << QStringList();
    QTest::newRow("a table password missing fails as a cancelled prompt")
        << QByteArray("letmein\n") << 1
        << QByteArray(
               "vorn-export: Insufficient rights to open the table: password required.\nTable: ") +
               "<data>/vault.db.\n"
        << Files{{"accounts.txt", "Name\r\nAnn\r\n"}} << QStringList();
    QTest::newRow("a table password missing, two tables at once: the same")
        << QByteArray("letmein\n") << 1
        << QByteArray(
               "vorn-export: Insufficient rights to open the table: password required.\nTable: ") +
               "<data>/vault.db.\n"
        << Files{{"accounts.txt", "Name\r\nAnn\r\n"}} << QStringList{"-j", "2"};
    // Its only line is empty and is skipped, which leaves no password to try. That is told apart
    // from the next row, where passwords were tried and none was right, and the login is refused
    // by name.
    QTest::newRow("an empty file fails the login as a cancelled one")
        << QByteArray("\n") << 1
        << QByteArray("vorn-export: Cannot connect to database 'UserData'\n") << Files()
        << QStringList();
    // The second line is the right password with a blank after it. Blanks belong to the password,
    // so it does not fit.
    QTest::newRow("no password of the login refuses it")
        << QByteArray("open sesame\nletmein \n") << 1
        << QByteArray(
               "vorn-export: Login refused: unknown user name or wrong password.\nAlias: "
               "UserData.\n")
        << Files() << QStringList();
}

// A nightly job: no terminal anywhere, an alias with a login and an
// encrypted table, every password from the file.
void TestVornExport::aPasswordFileAnswersEveryPrompt() {
    QFETCH(QByteArray, passwords);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(Files, written);
    QFETCH(QStringList, options);
    useLoginAlias();
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");
    const std::string file = fixture_->writeFile("passwords", passwords.toStdString());
    // Set outright, since wider permissions would make the program refuse the file and the row
    // would fail for another reason than the one it tests.
    QCOMPARE(::chmod(file.c_str(), 0600), 0);

    const Finished finished =
        runProgram(options + QStringList{"--password-file", QString::fromStdString(file),
                                         QString::fromStdString(out)});
    QCOMPARE(finished.standardError,
             message.replace("<data>", QByteArray::fromStdString(fixture_->dataFolder())));
    QCOMPARE(finished.status, status);
    QCOMPARE(contents(out), written);
}

// One permission for group or others is enough, whichever it is: 0640 lets the group read, 0602
// lets others write and 0610 lets the group execute. The column kind is either such a mode or a
// word for a file made in another way.
void TestVornExport::aPasswordFileOthersCouldReachIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("readable by its group")
        << "0640"
        << QByteArray(
               "vorn-export: Only its owner may have permissions on the password file.\n<file>\n");
    QTest::newRow("writable by others")
        << "0602"
        << QByteArray(
               "vorn-export: Only its owner may have permissions on the password file.\n<file>\n");
    QTest::newRow("executable by its group")
        << "0610"
        << QByteArray(
               "vorn-export: Only its owner may have permissions on the password file.\n<file>\n");
    QTest::newRow("a folder")
        << "folder"
        << QByteArray("vorn-export: The password file is not a regular file.\n<file>\n");
    QTest::newRow("a missing file")
        << "missing"
        << QByteArray(
               "vorn-export: Cannot open the password file.\n<file>: No such file or directory\n");
    QTest::newRow("larger than 1 MiB, refused before it is read")
        << "large" << QByteArray("vorn-export: The password file is larger than 1 MiB.\n<file>\n");
}

void TestVornExport::aPasswordFileOthersCouldReachIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    useLoginAlias();
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    const std::string out = fixture_->makeFolder("out");
    const std::string manifest = fixture_->root() + "/manifest.tsv";
    std::string file = fixture_->root() + "/passwords";
    // The folder replaces the path that the file would have had. "missing" has no branch of its
    // own: it falls through, and nothing is made.
    if (kind == "folder") {
        file = fixture_->makeFolder("passwords");
    } else if (kind == "large") {
        fixture_->writeFile("passwords", "letmein\n");
        QCOMPARE(::chmod(file.c_str(), 0600), 0);
        // One byte over the limit, sparse.
        QCOMPARE(::truncate(file.c_str(), (off_t{1} << 20) + 1), 0);
    } else if (kind != "missing") {
        fixture_->writeFile("passwords", "letmein\n");
        // The name of the row's kind is the mode itself, read in base 8: "0640" becomes the number
        // 0640.
        QCOMPARE(::chmod(file.c_str(), static_cast<mode_t>(kind.toUInt(nullptr, 8))), 0);
    }

    const Finished finished =
        runProgram({"--password-file", QString::fromStdString(file), "--manifest",
                    QString::fromStdString(manifest), QString::fromStdString(out)});
    QCOMPARE(finished.standardError, message.replace("<file>", QByteArray::fromStdString(file)));
    QCOMPARE(finished.status, 1);
    // Refused before the export begins: no text file, no manifest, and nothing new at the root
    // besides what the row itself made.
    QCOMPARE(contents(out), Files());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(manifest)));
    QCOMPARE(names(fixture_->root()),
             kind == "missing" ? QStringList({"aliases.ini", "out", "userdata"})
                               : QStringList({"aliases.ini", "out", "passwords", "userdata"}));
}

// The status follows the shell's custom of 128 and the number of the signal: SIGINT is 2, which
// gives 130, and SIGTERM is 15, which gives 143.
void TestVornExport::aSignalAtAPromptEndsTheRun_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT gives 130") << SIGINT << 130;
    QTest::newRow("SIGTERM gives 143") << SIGTERM << 143;
}

void TestVornExport::aSignalAtAPromptEndsTheRun() {
    QFETCH(int, signal);
    QFETCH(int, status);
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    // --quiet leaves out the progress line, so the prompt is what the terminal shows last and the
    // message can be checked right after it.
    TerminalSession terminal(kProgram, {"--quiet", QString::fromStdString(out)});
    QVERIFY2(terminal.started(), qPrintable(terminal.failure()));
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    // Sent only after the prompt has been seen, so the signal meets a program that waits for
    // typing and not one still starting.
    terminal.signal(signal);
    QCOMPARE(terminal.finish(), status);
    // The leading CR LF ends the line of the prompt, so the message starts on a line of its own.
    // accounts.txt, finished before the prompt, is kept.
    QVERIFY(terminal.output().endsWith(
        "\r\nvorn-export: Export interrupted while writing vault.db.\r\n"));
    QVERIFY(terminal.echoes());
    QCOMPARE(contents(out), (Files{{"accounts.txt", "Name\r\nAnn\r\n"}}));
}

// These signals are not turned into an exit status of their own, unlike SIGINT and SIGTERM above:
// the program ends by the signal, after putting the echo back. SIGQUIT would also dump core, which
// main() prevents with a limit the program inherits.
void TestVornExport::aSignalThatEndsTheProgramAtAPromptRestoresTheEcho_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGQUIT") << SIGQUIT;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGUSR1") << SIGUSR1;
    QTest::newRow("SIGALRM") << SIGALRM;
}

void TestVornExport::aSignalThatEndsTheProgramAtAPromptRestoresTheEcho() {
    QFETCH(int, signal);
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    TerminalSession terminal(kProgram, {"--quiet", QString::fromStdString(out)});
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    QVERIFY(!terminal.echoes());
    terminal.signal(signal);
    // -1 means that the signal ended the program. A handler that restored the echo and then left
    // with an exit status would hide the cause from the caller, and would fail here.
    QCOMPARE(terminal.finish(), -1);
    QVERIFY(terminal.echoes());
}

// A limit set with ulimit -f: the write that would pass it fails instead of
// the signal ending the program with half a line in the file.
void TestVornExport::aFileSizeLimitEndsTheRunAfterTheLastCompleteLine_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one table at a time") << QStringList();
    QTest::newRow("two at once: the table after it leaves no file") << QStringList{"-j", "2"};
}

void TestVornExport::aFileSizeLimitEndsTheRunAfterTheLastCompleteLine() {
    QFETCH(QStringList, options);
    // 90 letters with CR LF make a record of 92 bytes. The header "Text" with its CR LF takes 6,
    // so the file stands at 6, 98 and 190 bytes after each line, and a third record would bring it
    // to 282.
    const std::string text(90, 'x');
    fixture_->addTable("long.db", {{"Text", "VARCHAR(100)"}}, {{text}, {text}, {text}, {text}});
    fixture_->addTable("short.db", {{"Text", "VARCHAR(100)"}}, {{std::string("y")}});
    const std::string out = fixture_->makeFolder("out");
    // Header and two records take 190 bytes; the third record passes 250.
    const Finished finished = runProgram(options + QStringList{QString::fromStdString(out)}, 250);
    // The reason comes first as the heading and then once more behind the path of the file that
    // could not grow.
    QCOMPARE(finished.standardError, "vorn-export: File too large.\n" +
                                         QByteArray::fromStdString(out) +
                                         "/long.txt: File too large\n");
    QCOMPARE(finished.status, 1);
    const QByteArray record = QByteArray::fromStdString(text + "\r\n");
    // The header and two whole records, and no part of the third. short.db comes later in order
    // and leaves no file in either row.
    QCOMPARE(contents(out), (Files{{"long.txt", "Text\r\n" + record + record}}));
}

void TestVornExport::aSignalBetweenTwoLinesEndsTheRunThere_data() {
    QTest::addColumn<LineDelivery>("delivery");
    QTest::newRow("each line") << LineDelivery::EachLine;
    QTest::newRow("whole-line blocks, handed on as the file closes")
        << LineDelivery::WholeLineBlocks;
}

// The run in this process, with a real signal raised right after the third
// line of a table, so it arrives at a known point.
void TestVornExport::aSignalBetweenTwoLinesEndsTheRunThere() {
    QFETCH(LineDelivery, delivery);
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    // Four records, so that two lines are still to come when the signal is raised and the run has
    // something to leave out.
    fixture_->addTable(
        "ledger.db", {{"Entry", "INTEGER"}},
        {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}, {std::int64_t{4}}});
    const std::string out = fixture_->makeFolder("out");

    // The window is told of each line by stepBar(), which makes it the place to raise a signal at
    // a known line. A signal sent from another process would arrive at a point nobody can foresee.
    class SignalledWindow : public TerminalWindow {
    public:
        using TerminalWindow::TerminalWindow;
        void stepBar(ProgressBarId bar) override {
            TerminalWindow::stepBar(bar);
            // The header counts as a line: the third step is the one after record 2, and so the
            // file must end with 2. The label keeps the steps of accounts.db, which is written
            // first, out of the count.
            if (bar == ProgressBarId::Rows && tableLabel() == "ledger.db" && ++lines_ == 3)
                std::raise(SIGTERM);
        }

    private:
        int lines_ = 0;
    };
    // Must exist before the signal is raised, since without a handler SIGTERM would end the test
    // itself. It is also declared before the window, which refers to it, and so outlives it.
    const InterruptSignals interrupts;
    SignalledWindow window(out, interrupts, false);
    EngineSession session;
    try {
        runExport(window, session, FormatSettings{}, ExportOptions{.lineDelivery = delivery});
        QFAIL("the run was not interrupted");
    } catch (const ExportInterrupted& interrupted) {
        QCOMPARE(interrupted.Signal(), SIGTERM);
        // The message has neither the program's name nor a period at its end; the run as a process
        // shows both, as the test at the prompt expects.
        QCOMPARE(interrupted.Message(), std::string("Export interrupted while writing ledger.db"));
    }
    // Both ways of delivery must leave the same file. With blocks the two records are still held
    // in memory at the signal, and must be handed on as the file closes.
    QCOMPARE(contents(out),
             (Files{{"accounts.txt", "Name\r\nAnn\r\n"}, {"ledger.txt", "Entry\r\n1\r\n2\r\n"}}));
    // The interruption leaves runExport() by an exception, and the session must have been closed
    // on that way out too.
    QVERIFY(!session.Active());
}

// A table of many batches, its lines made ahead of the writing: the signal
// after a line of a later batch still ends the run right after that line.
void TestVornExport::aSignalBetweenTwoLinesOfALaterBatchEndsTheRunThere() {
    std::vector<std::vector<FixtureValue>> rows;
    QByteArray expected = "Entry\r\n";
    for (std::int64_t row = 1; row <= 6000; ++row) {
        rows.push_back({row});
        if (row < 3000) expected += QByteArray::number(static_cast<qlonglong>(row)) + "\r\n";
    }
    fixture_->addTable("ledger.db", {{"Entry", "INTEGER"}}, rows);
    const std::string out = fixture_->makeFolder("out");

    class SignalledWindow : public TerminalWindow {
    public:
        using TerminalWindow::TerminalWindow;
        // Only one table is exported here, so the steps need no check of the label.
        void stepBar(ProgressBarId bar) override {
            TerminalWindow::stepBar(bar);
            if (bar == ProgressBarId::Rows && ++lines_ == 3000) std::raise(SIGINT);
        }

    private:
        int lines_ = 0;
    };
    const InterruptSignals interrupts;
    SignalledWindow window(out, interrupts, false);
    EngineSession session;
    try {
        runExport(window, session, FormatSettings{},
                  ExportOptions{.lineDelivery = LineDelivery::WholeLineBlocks});
        QFAIL("the run was not interrupted");
    } catch (const ExportInterrupted& interrupted) {
        QCOMPARE(interrupted.Signal(), SIGINT);
        QCOMPARE(interrupted.Message(), std::string("Export interrupted while writing ledger.db"));
    }
    QCOMPARE(contents(out), (Files{{"ledger.txt", expected}}));
    QVERIFY(!session.Active());
}

// Three large tables written at once, SIGINT once all three have files: the
// run ends where one table after another would, at the first table in
// flight, naming it; the tables after it leave no file, and every file left
// ends with a complete line.
void TestVornExport::aSignalEndsEveryTableInFlight() {
    // 150000 records for each table keep the three exports busy long enough for the signal to find
    // them all at work.
    std::vector<std::vector<FixtureValue>> rows;
    for (std::int64_t row = 0; row < 150000; ++row)
        rows.push_back({row, std::string("a text that makes the line a little longer")});
    const QStringList tables{"alpha", "beta", "gamma"};
    for (const QString& table : tables)
        fixture_->addTable(table.toStdString() + ".db", {{"Id", "INTEGER"}, {"Text", "VARCHAR(60)"}},
                           rows);
    const std::string out = fixture_->makeFolder("out");
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kProgram, {"-j", "3", QString::fromStdString(out)});
    QVERIFY(process.waitForStarted());
    // gamma.txt is the last of the three to be expected, so its presence means that the third
    // table has been begun. The loop also ends when the program does, or it would wait for a file
    // that may never come.
    while (!QFile::exists(QString::fromStdString(out) + "/gamma.txt") &&
           process.state() == QProcess::Running)
        QThread::msleep(5);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    if (process.exitCode() == 0) QSKIP("the run ended before the signal reached it");

    QCOMPARE(process.exitCode(), 130);
    const QByteArray message = process.readAllStandardError();
    // Which table is named depends on how far the run had come, so the name is taken from the
    // message and the expected files are worked out from it.
    const QRegularExpressionMatch named =
        QRegularExpression("^vorn-export: Export interrupted while writing (\\w+)\\.db\\.\\n$")
            .match(QString::fromUtf8(message));
    QVERIFY2(named.hasMatch(), message.constData());
    // If beta is named, alpha.txt and beta.txt must be there and gamma.txt must not, although
    // gamma had a file when the signal was sent.
    const QStringList left = tables.mid(0, tables.indexOf(named.captured(1)) + 1);
    QStringList files;
    for (const QString& table : left) files << table + ".txt";
    QCOMPARE(names(out), files);
    // A file may be empty when the signal came before its first block was written; one with
    // content must end with CR LF.
    for (const QByteArray& text : contents(out))
        QVERIFY(text.isEmpty() || text.endsWith("\r\n"));
}

void TestVornExport::controlBytesInNamesReachTheTerminalEscaped_data() {
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<bool>("plain");
    QTest::newRow("a terminal that erases lines") << QByteArray("xterm") << false;
    QTest::newRow("TERM=dumb draws with carriage returns only") << QByteArray("dumb") << true;
    QTest::newRow("no TERM draws with carriage returns only") << QByteArray() << true;
}

// A table file named to ring the bell and turn the terminal red, seen in the
// progress line, the password prompt and the error that ends the run.
void TestVornExport::controlBytesInNamesReachTheTerminalEscaped() {
    QFETCH(QByteArray, term);
    QFETCH(bool, plain);
    // The name holds the bell, the escape sequence for red, and U+009B in UTF-8, a single
    // character that some terminals read as the beginning of such a sequence.
    const std::string hostile = "bell\x07\x1b[31m\xc2\x9b.db";
    fixture_->addTable(hostile, {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");
    // Each control byte is expected as a backslash, an x and two capital hexadecimal digits, so
    // U+009B, two bytes long, becomes two escapes. The doubled backslashes are the C++ spelling of
    // one.
    const QByteArray shown = "bell\\x07\\x1B[31m\\xC2\\x9B.db";

    const QByteArray previous = qgetenv("TERM");
    if (term.isEmpty())
        qunsetenv("TERM");
    else
        qputenv("TERM", term);
    // The session passes on the environment as it is when it starts the program, so TERM is
    // changed just before this line and set again just after it.
    TerminalSession terminal(kProgram, {QString::fromStdString(out)});
    qputenv("TERM", previous);
    QVERIFY(terminal.waitFor("table 1/1 " + shown + " ["));
    QVERIFY(terminal.waitFor("Password for " + shown + ": "));
    // An empty line at a table's prompt counts as giving up: the run ends with the engine's
    // message and status 1 and does not ask again.
    terminal.type("\n");
    QCOMPARE(terminal.finish(), 1);

    const QByteArray output = terminal.output();
    QVERIFY2(
        output.endsWith("\r\nvorn-export: Insufficient rights to open the table: password "
                        "required.\r\nTable: " +
                        QByteArray::fromStdString(fixture_->dataFolder()) + "/" + shown + ".\r\n"),
        output.constData());
    QVERIFY(!output.contains('\x07'));
    QVERIFY(!output.contains("\xc2\x9b"));
    // Escape characters of the program's own are welcome on a terminal that erases lines and must
    // be wholly absent on one that does not. The last check makes sure that those found do not
    // come from the table's name.
    QCOMPARE(output.contains('\x1b'), !plain);
    QVERIFY(!output.contains("\x1b[31m"));
}

void TestVornExport::bashCompletesOptionsAliasesAndFolders_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("an option from its beginning")
        << QStringList{"--pa"} << QStringList{"--password-file"};
    // The empty last word is what bash passes when Tab is pressed after a blank; it matches each
    // alias.
    QTest::newRow("the aliases of the configuration")
        << QStringList{"--alias", ""} << QStringList{"UserData", "Archive"};
    QTest::newRow("an alias after --alias= (bash splits at the =)")
        << QStringList{"--alias", "=", "Ar"} << QStringList{"Archive"};
    QTest::newRow("the aliases of the configuration --config names")
        << QStringList{"--config", "<root>/other.ini", "--alias", ""} << QStringList{"Other"};
    // The root also holds aliases.ini and other.ini, which must not be offered here. The next row
    // asks for a file, and there other.ini is offered along with the folder out.
    QTest::newRow("folders only for the destination")
        << QStringList{"<root>/"} << QStringList{"<root>/out", "<root>/userdata"};
    QTest::newRow("files for the password file") << QStringList{"--password-file", "<root>/o"}
                                                 << QStringList{"<root>/other.ini", "<root>/out"};
    QTest::newRow("the options of nightly jobs")
        << QStringList{"--ke"} << QStringList{"--keep-going"};
    QTest::newRow("--update") << QStringList{"--up"} << QStringList{"--update"};
    QTest::newRow("--jobs, whose number is not completed")
        << QStringList{"--jo"} << QStringList{"--jobs"};
    QTest::newRow("files for the manifest to verify")
        << QStringList{"--verify", "<root>/o"} << QStringList{"<root>/other.ini", "<root>/out"};
}

// The completion file run in bash as bash runs it when Tab is pressed after
// "vorn-export" and words.
void TestVornExport::bashCompletesOptionsAliasesAndFolders() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    fixture_->writeConfig("[UserData]\nPATH=userdata\n[Archive]\nPATH=userdata\n");
    fixture_->writeFile("other.ini", "[Other]\nPATH=userdata\n");
    fixture_->makeFolder("out");
    const QString root = QString::fromStdString(fixture_->root());
    QStringList line{"vorn-export"};
    for (const QString& word : words) line << QString(word).replace("<root>", root);

    // With bash -c, the first word after the script is $0, here the completion file, and the rest
    // are "$@", here the command line. COMP_CWORD is the index of the last word: for vorn-export,
    // --alias and an empty word, $# is 3 and the index 2. The function's answers are printed one a
    // line.
    const QString script =
        "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
        "_vorn_export; printf '%s\\n' \"${COMPREPLY[@]}\"";
    QProcess bash;
    // The test's German locale need not exist where bash looks for it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    bash.setProcessEnvironment(environment);
    bash.start("bash", QStringList{"-c", script, VORN_COMPLETION_PATH} + line);
    QVERIFY(bash.waitForFinished(-1));
    // A message on standard error would land in the middle of the user's command line when Tab is
    // pressed, so none is allowed.
    QCOMPARE(bash.readAllStandardError(), QByteArray());
    QStringList expected;
    for (const QString& word : offered) expected << QString(word).replace("<root>", root);
    QStringList got =
        QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Both lists are sorted, as the order of the offers is not part of what is promised.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void TestVornExport::theProgressLineFitsTheTerminal_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("linesTotal");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("inFlight");
    QTest::addColumn<QByteArray>("text");
    // The bar has 20 cells and 50 of 101 lines would fill 9.9 of them; the part is rounded down,
    // so 9 are drawn. One table is done, so the one being written is shown as the second of three.
    QTest::newRow("a known count fills the bar in proportion")
        << 50 << 101 << 80 << 0 << false
        << QByteArray("table 2/3 gr\xc3\xbc\xc3\x9f.db [#########...........] 50/101 lines");
    // A total of 0 means that the number of lines is not known. The text then gives the lines
    // written and no total, and there is no division by it.
    QTest::newRow("an unknown count leaves the bar empty")
        << 7 << 0 << 80 << 0 << false
        << QByteArray("table 2/3 gr\xc3\xbc\xc3\x9f.db [....................] 7 lines");
    // "table 2/3 " takes 10 bytes, g and r two more, and each of the two letters after them two
    // bytes: the first ends at byte 14 and the second at 16. The second does not fit and is left
    // out whole, not cut after its first byte.
    QTest::newRow("a narrow terminal cuts the line before a character, never inside")
        << 0 << 1 << 16 << 0 << false << QByteArray("table 2/3 gr\xc3\xbc");
    QTest::newRow("tables skipped as unchanged are counted after the tables")
        << 7 << 0 << 80 << 1 << false
        << QByteArray(
               "table 2/3 (1 unchanged) gr\xc3\xbc\xc3\x9f.db [....................] 7 lines");
    QTest::newRow("tables written at once: tables done of all, the lines of each in flight")
        << 50 << 101 << 80 << 1 << true
        << QByteArray("tables 1/3 (1 unchanged) gr\xc3\xbc\xc3\x9f.db 50/101, zeta.db 7 lines");
}

void TestVornExport::theProgressLineFitsTheTerminal() {
    QFETCH(int, lines);
    QFETCH(int, linesTotal);
    QFETCH(int, width);
    QFETCH(int, skipped);
    QFETCH(bool, inFlight);
    QFETCH(QByteArray, text);
    Progress progress{.table = "gr\xc3\xbc\xc3\x9f.db",
                      .tablesDone = 1,
                      .tables = 3,
                      .lines = lines,
                      .linesTotal = linesTotal,
                      .skipped = static_cast<std::size_t>(skipped)};
    // With tables in flight the list replaces the bar. The second entry has a total of 0 and so
    // shows its lines alone, beside the first with its 50/101.
    if (inFlight) progress.inFlight = {{progress.table, lines, linesTotal}, {"zeta.db", 7, 0}};
    QCOMPARE(QByteArray::fromStdString(ProgressLine::text(progress, width)), text);
}

// The variable must have no say any more in what the program does. One row sets it to the number
// of the program's true parent, the value under which it would have been most likely to work, and
// still expects a normal export.
void TestVornExport::theTableReaderIsChosenByTheProgramAlone_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("readerVariable");  // in the environment, when not empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("written");
    const QByteArray help = kExpectedHelp;
    const QStringList both{"empty.txt", "orders.txt"};
    QTest::newRow("started as the table reader by hand, it says so and serves nothing")
        << QStringList{"--serve-as-table-reader"} << "" << 2
        << QByteArray("vorn: the table reader is started by the program itself, not by hand\n")
        << QByteArray() << QStringList();
    // A variable that once chose the mode is inherited by all a shell starts.
    QTest::newRow("a run with the reader's old variable set to its parent")
        << QStringList{"out"} << "<parent>" << 0 << QByteArray() << QByteArray() << both;
    QTest::newRow("--help with the reader's old variable set")
        << QStringList{"--help"} << "1" << 0 << QByteArray() << help << QStringList();
}

void TestVornExport::theTableReaderIsChosenByTheProgramAlone() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, readerVariable);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, written);
    addTables();
    const std::string out = fixture_->makeFolder("out");
    // The anchors make the pattern fit the whole argument only, so an option that merely contained
    // "out" would stay as it is.
    arguments.replaceInStrings(QRegularExpression("^out$"), QString::fromStdString(out));
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!readerVariable.isEmpty())
        environment.insert("VORN_TABLE_READER_OF",
                           QString(readerVariable).replace("<parent>", QString::number(getpid())));
    process.setProcessEnvironment(environment);
    process.start(kProgram, arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardError(), message);
    QCOMPARE(process.readAllStandardOutput(), output);
    QCOMPARE(process.exitCode(), status);
    QCOMPARE(names(out), written);
}

void TestVornExport::aReaderThatCannotStartIsTheRunsFailureNotATables() {
#if defined(VORN_SANITIZED)
    QSKIP("AddressSanitizer needs /proc itself: without it, it reports faults of its own");
#endif
    // The tables are sound, so the failure expected below can only come from starting the reader.
    addTables();
    const std::string out = fixture_->makeFolder("out");
    // The program file is started anew through /proc, which a container
    // may not have: here a mount namespace of the test's own hides it. Its
    // mounts must not reach the machine's: without a private namespace (in
    // a chroot, say) there is no test.
    const QStringList privateMounts{"--mount", "--propagation", "private"};
    // A trial with the command true finds out whether such a namespace can be made at all, before
    // the real run depends on it.
    if (QProcess::execute("unshare", privateMounts + QStringList{"true"}) != 0)
        QSKIP("no private mount namespace can be made here");
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // The shell hides /proc behind an empty file system and then replaces itself with the program
    // by exec, so the exit status seen here is the program's own. In the script $0 is the program
    // and "$@" its arguments; 99 is set apart for a mount that failed.
    process.start("unshare", privateMounts + QStringList{"sh", "-c",
                                                         "mount -t tmpfs none /proc || exit 99; "
                                                         "exec \"$0\" \"$@\"",
                                                         kProgram, QString::fromStdString(out)});
    QVERIFY(process.waitForFinished(60000));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() == 99 ||
        process.error() == QProcess::FailedToStart)
        QSKIP("no mount namespace can be made here");
    // The message speaks of the reader and names no table, and it comes once and not for each
    // table. The program itself runs without /proc; only starting its own file again needs it.
    QCOMPARE(process.readAllStandardError(),
             QByteArray("vorn-export: The table reader could not be started.\n"
                        "cannot start the program file /proc/self/exe: No such file or "
                        "directory.\n"));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(names(out), QStringList());
}

// A run that holds the folder's lock (here the test itself, as a crontab's
// overlapping run would) makes a second update fail at once, leaving even
// the leftovers of a run cut short where they are.
void TestVornExport::aSecondUpdateOfTheFolderWaitsForNone() {
    fixture_->addTable("alpha.db", {{"Name", "VARCHAR(10)"}}, {{std::string("alpha")}});
    const QString root = QString::fromStdString(fixture_->root());
    const QStringList update{"--update", "--manifest", root + "/out/MANIFEST", root + "/out"};
    QCOMPARE(runProgram(update).status, 0);
    // Two empty files under the names that a run cut short would leave behind, one for a text file
    // and one for a manifest. The refused run must not tidy them away, as they may belong to the
    // run that holds the lock.
    for (const char* leftOver : {"/out/.alpha.txt.vorn-partial", "/out/.MANIFEST.0000abcd.tmp"}) {
        QFile file(root + leftOver);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const Files before = contents(root.toStdString() + "/out");
    // O_CLOEXEC keeps this descriptor, and with it the lock, out of the program started below.
    const int held = ::open(qPrintable(root + "/out"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    // The lock is released only after this call returns, and runProgram() waits without a limit. A
    // program that waited for the lock would therefore hang the test here.
    const Finished second = runProgram(update);
    ::close(held);
    QCOMPARE(second.standardError, "vorn-export: Folder " + root.toUtf8() +
                                       "/out is being updated by another run of vorn-export - "
                                       "it is not updated.\n");
    QCOMPARE(second.status, 1);
    QCOMPARE(contents(root.toStdString() + "/out"), before);
    // With the lock gone the same command works, and this time it clears away the two leftovers.
    QCOMPARE(runProgram(update).status, 0);
    QCOMPARE(names(root.toStdString() + "/out"), QStringList({"MANIFEST", "alpha.txt"}));
}

void TestVornExport::anUpdateUsesOnlyFilesOfItsOwn_data() {
    QTest::addColumn<QString>("plant");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // %1 is filled in for each row by arg(), while "<root>" stays in the text until the test knows
    // the folder.
    const QString notOwn =
        "vorn-export: File <root>/out/%1 is not a regular file of your own - "
        "it is not used.\n";
    QTest::newRow("a journal that is a link: its target gets nothing")
        << "journal link" << 1 << notOwn.arg("MANIFEST.journal");
    QTest::newRow("a journal that is a FIFO is refused at once")
        << "journal fifo" << 1 << notOwn.arg("MANIFEST.journal");
    QTest::newRow("another user's journal is refused")
        << "journal of another" << 1 << notOwn.arg("MANIFEST.journal");
    QTest::newRow("another user's manifest is refused")
        << "manifest of another" << 1 << notOwn.arg("MANIFEST");
    // Write permission for all without the sticky bit would let others rename or remove the files
    // while the update is at work. With the bit the folder is accepted, provided that the listed
    // files belong to the user.
    QTest::newRow("a folder anyone may write into is refused")
        << "open folder" << 1
        << "vorn-export: Folder <root>/out may be written into by other users and is not sticky "
           "- it is not updated.\n";
    QTest::newRow("a sticky folder holding another user's listed file is refused")
        << "sticky folder, a file of another" << 1
        << "vorn-export: File beta.txt in the folder is not your own - it is not overwritten.\n";
    QTest::newRow("a file edited in place, its modification time set back, is refused")
        << "edit in place" << 1
        << "vorn-export: File beta.txt in the folder was changed since the manifest was written "
           "- it is not overwritten.\n";
    // Two written though only alpha.db gained a record: the tables are not given time to settle
    // before the first update, so beta.db is read again as well.
    QTest::newRow("a sticky folder of the user's own files is updated")
        << "sticky folder" << 0 << "vorn-export: 2 written, 0 skipped as unchanged\n";
}

// What another user (or a mistake) puts in the folder is never followed,
// waited on or trusted: the run fails naming it and changes nothing.
void TestVornExport::anUpdateUsesOnlyFilesOfItsOwn() {
    QFETCH(QString, plant);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Stands for a user other than the one running the test. Handing a file to another user takes
    // a right that root has, so the rows "of another" depend on it.
    constexpr uid_t kNobody = 65534;
    for (const char* name : {"alpha", "beta"})
        fixture_->addTable(std::string(name) + ".db", {{"Name", "VARCHAR(10)"}},
                           {{std::string(name)}});
    const QString root = QString::fromStdString(fixture_->root());
    const QString out = root + "/out";
    const QStringList update{"--update", "--manifest", out + "/MANIFEST", out};
    QCOMPARE(runProgram(update).status, 0);
    // Gives the second update work to do, so that a run which changes nothing was refused and did
    // not merely find nothing to write.
    fixture_->runSql("alpha.db", "INSERT INTO alpha VALUES('more');");
    // The link in the first row leads to this file. Its bytes are read again at the end of each
    // row; a run that opened the journal through the link would have changed them.
    QFile victim(root + "/victim");
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("mine\n");
    victim.close();
    const QByteArray journal = QFile::encodeName(out + "/MANIFEST.journal");
    if (plant == "journal link") {
        QVERIFY(QFile::link(root + "/victim", out + "/MANIFEST.journal"));
    } else if (plant == "journal fifo") {
        // Opening a FIFO for writing waits for a reader unless told not to, and here there is
        // none. runProgram() has no time limit, so a run that waited would not come back.
        QCOMPARE(::mkfifo(journal.constData(), 0600), 0);
    } else if (plant == "journal of another") {
        QFile file(out + "/MANIFEST.journal");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(::chown(journal.constData(), kNobody, kNobody), 0);
    } else if (plant == "manifest of another") {
        QCOMPARE(::chown(QFile::encodeName(out + "/MANIFEST").constData(), kNobody, kNobody), 0);
    } else if (plant == "open folder") {
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0777), 0);
    } else if (plant == "edit in place") {
        const QByteArray beta = QFile::encodeName(out + "/beta.txt");
        struct stat written {};
        QCOMPARE(::stat(beta.constData(), &written), 0);
        QFile file(out + "/beta.txt");
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The last record ends in "a", CR and LF, so three bytes before the end is its last
        // letter. "beta" becomes "betX" and neither the size nor the number of lines changes.
        QVERIFY(file.seek(written.st_size - 3));
        file.write("X");
        // Closed before the times are set back, since QFile may hold the byte until then and
        // writing it would move the modification time again.
        file.close();
        const timespec times[2] = {written.st_atim, written.st_mtim};
        // The modification time is as before, and what remains as a trace is the time of the last
        // status change, which utimensat() cannot set to a chosen value.
        QCOMPARE(::utimensat(AT_FDCWD, beta.constData(), times, 0), 0);
    } else if (plant.startsWith("sticky folder")) {
        // Both rows that begin with "sticky folder" come here; the one that ends in "another" also
        // gives beta.txt away.
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 01777), 0);
        if (plant.endsWith("another"))
            QCOMPARE(::chown(QFile::encodeName(out + "/beta.txt").constData(), kNobody, kNobody),
                     0);
    }
    // Taken after the planting, so a refused run is held to leaving the planted thing where it is
    // as well.
    const Files before = contents(out.toStdString());
    const Finished run = runProgram(update);
    QCOMPARE(QString::fromUtf8(run.standardError), QString(message).replace("<root>", root));
    QCOMPARE(run.status, status);
    if (status != 0) QCOMPARE(contents(out.toStdString()), before);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("mine\n"));
}

void TestVornExport::verifyNeverWaitsAndTellsEveryName_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("a FIFO as the manifest is refused at once")
        << "fifo manifest"
        << "<root>/fifo.tsv" << QByteArray()
        << "vorn-export: File <root>/fifo.tsv is not a regular file - it is not read.\n";
    // Reading /dev/zero never comes to an end, so the kind of file has to be looked at before its
    // content.
    QTest::newRow("an endless device as the manifest is refused unread")
        << ""
        << "/dev/zero" << QByteArray()
        << "vorn-export: File /dev/zero is not a regular file - it is not read.\n";
    QTest::newRow("a FIFO at a listed name is reported, never read")
        << "fifo file"
        << "<root>/out/manifest.tsv" << QByteArray("alpha.txt: not a regular file\n") << QString();
    // The export wrote back\slash.txt, shown with its backslash as \x5C. The file is then given
    // the name that this looks like, and its own backslash is escaped in turn. The listed name and
    // the one found thus read as back\x5Cslash.txt and back\x5Cx5Cslash.txt, and never alike.
    QTest::newRow("a file named as another name's escape reads apart from it")
        << "escape-named file"
        << "<root>/out/manifest.tsv"
        << QByteArray("back\\x5Cslash.txt: missing\nback\\x5Cx5Cslash.txt: not in the manifest\n")
        << QString();
}

void TestVornExport::verifyNeverWaitsAndTellsEveryName() {
    QFETCH(QString, change);
    QFETCH(QString, manifest);
    QFETCH(QByteArray, output);
    QFETCH(QString, message);
    for (const char* name : {"alpha", "back\\slash"})
        fixture_->addTable(std::string(name) + ".db", {{"Name", "VARCHAR(10)"}},
                           {{std::string("x")}});
    const QString root = QString::fromStdString(fixture_->root());
    const QString out = root + "/out";
    QCOMPARE(runProgram({"--manifest", out + "/manifest.tsv", out}).status, 0);
    if (change == "fifo manifest") {
        QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo.tsv").constData(), 0600), 0);
    } else if (change == "fifo file") {
        // The regular file goes first, because mkfifo() does not replace a name that exists.
        QVERIFY(QFile::remove(out + "/alpha.txt"));
        QCOMPARE(::mkfifo(QFile::encodeName(out + "/alpha.txt").constData(), 0600), 0);
    } else if (change == "escape-named file") {
        QVERIFY(QFile::rename(out + "/back\\slash.txt", out + "/back\\x5Cslash.txt"));
    }
    const Finished verified =
        runProgram({"--verify", QString(manifest).replace("<root>", root), out});
    QCOMPARE(verified.standardOutput, output);
    QCOMPARE(QString::fromUtf8(verified.standardError), QString(message).replace("<root>", root));
    // No row describes a sound folder, so each ends with 1, whether the manifest was refused or a
    // file was reported.
    QCOMPARE(verified.status, 1);
}

void TestVornExport::aTableIsSkippedOnlyWhenItsFileShowsEveryChange_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("second");
    // The first update reads the table within two seconds of its making. A change just after that
    // look could carry the same time, so the next update may not rely on it and reads the table
    // again.
    QTest::newRow("a table changed just before its read is read again by the next update")
        << "fresh" << QByteArray("vorn-export: 1 written, 0 skipped as unchanged\n");
    QTest::newRow("a linked table, settled, no log beside its file: skipped")
        << "linked" << QByteArray("vorn-export: 0 written, 1 skipped as unchanged\n");
    QTest::newRow("a linked table with a log beside its file, not the link: read again")
        << "linked, a log beside its file"
        << QByteArray("vorn-export: 1 written, 0 skipped as unchanged\n");
}

void TestVornExport::aTableIsSkippedOnlyWhenItsFileShowsEveryChange() {
    QFETCH(QString, table);
    QFETCH(QByteArray, second);
    fixture_->addTable("alpha.db", {{"Name", "VARCHAR(10)"}}, {{std::string("alpha")}});
    const QString root = QString::fromStdString(fixture_->root());
    const QString data = QString::fromStdString(fixture_->dataFolder());
    if (table.startsWith("linked")) {
        QVERIFY(QDir(root).mkdir("elsewhere"));
        // The table moves to another folder and a link takes its name, so the folder of the alias
        // holds the link alone and what the table's state depends on lies elsewhere.
        QVERIFY(QFile::rename(data + "/alpha.db", root + "/elsewhere/alpha.db"));
        QVERIFY(QFile::link(root + "/elsewhere/alpha.db", data + "/alpha.db"));
        if (table.endsWith("its file")) {
            // SQLite names its rollback journal after the database file with "-journal" behind it.
            // Here it lies beside the real file; a check that looked only beside the link would
            // miss it and skip the table.
            QFile log(root + "/elsewhere/alpha.db-journal");
            QVERIFY(log.open(QIODevice::WriteOnly));
        }
        // Only the linked tables are left to settle, which rules out their age as the cause of a
        // second read. The row "fresh" goes without the wait on purpose.
        letTheTablesSettle();
    }
    const QStringList update{"--update", "--manifest", root + "/out/MANIFEST", root + "/out"};
    QCOMPARE(runProgram(update).status, 0);
    const Finished next = runProgram(update);
    QCOMPARE(next.standardError, second);
    QCOMPARE(next.status, 0);
}

void TestVornExport::c1BytesReachTheTerminalEscaped_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    // The literal is split because a hexadecimal escape in C++ takes all the hexadecimal digits
    // that follow: "\x9B31m" would run on into the 3 and the 1.
    QTest::newRow("a lone CSI byte")
        << QByteArray("a\x9B") + "31m.db" << QByteArray("a\\x9B31m.db");
    QTest::newRow("U+009B in UTF-8")
        << QByteArray("a\xC2\x9B") + "31m.db" << QByteArray("a\\xC2\\x9B31m.db");
    // 0x9B is here the third byte of a three-byte character in UTF-8 and no control character, so
    // escaping it by its value alone would spoil the name.
    QTest::newRow("a character whose last byte is 0x9B is kept")
        << QByteArray("\xE2\x82\x9B.db") << QByteArray("\xE2\x82\x9B.db");
    // A lone 0xE9 is not valid UTF-8, but it lies above the range of the control bytes 0x80 to
    // 0x9F and is passed on as it is.
    QTest::newRow("Latin-1 letters are kept")
        << QByteArray("caf\xE9.db") << QByteArray("caf\xE9.db");
}

void TestVornExport::c1BytesReachTheTerminalEscaped() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(terminalText(name.toStdString())), shown);
}

namespace {

// The regular files of folder: name -> inode.
QMap<QString, quint64> inodesIn(const QString& folder) {
    QMap<QString, quint64> inodes;
    // Hidden names are included because the files an update works on begin with a dot, and a power
    // cut may leave them too.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        struct stat status {};
        // lstat() does not follow a link, and links are then left out as not regular. The shadow's
        // listing is made by the same rule, so the two can take each other's place.
        if (::lstat(QFile::encodeName(folder + "/" + name).constData(), &status) == 0 &&
            S_ISREG(status.st_mode))
            inodes.insert(name, status.st_ino);
    }
    return inodes;
}

// A file that cannot be opened gives empty bytes, as an empty one does. cutThePower() therefore
// asks whether a synced copy exists before it reads one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes folder what a power cut would leave of it, from what the run synced
// (KillAtCall.cpp's shadow) over what was on the disk before it (initial,
// with its bytes): the names of its last synced listing, else the names it
// had; each file's bytes as last synced, else as before, else none.
void cutThePower(const QString& folder, const QString& shadow,
                 const QMap<QString, quint64>& initial, const QMap<quint64, QByteArray>& bytes) {
    // The shadow files are named by inode, for folders as for files, so the folder's own number
    // leads to its last synced listing.
    struct stat status {};
    QVERIFY(::stat(QFile::encodeName(folder).constData(), &status) == 0);
    QMap<QString, quint64> names = initial;
    const QString listing = shadow + "/dir-" + QString::number(status.st_ino);
    // A synced listing replaces the earlier names altogether. A file made after that sync is gone
    // again, one removed or renamed after it is back under its old name. Without a listing the
    // folder has the names it had before the run.
    if (QFile::exists(listing)) {
        names.clear();
        for (const QByteArray& line : fileBytes(listing).split('\n'))
            if (!line.isEmpty())
                names.insert(QString::fromUtf8(line.split('\t')[0]),
                             line.split('\t')[1].toULongLong());
    }
    // All regular files go before the names are built up again. What is needed of them is already
    // in the shadow or in bytes, so nothing is read from the folder after this.
    for (const QString& name : inodesIn(folder).keys()) QVERIFY(QFile::remove(folder + "/" + name));
    for (auto name = names.cbegin(); name != names.cend(); ++name) {
        // The number is the one the file had when the run wrote it, not that of the file made
        // here. For a file renamed after its sync it still leads to the right copy, as a rename
        // keeps the inode. Bytes that were written but not synced are lost.
        const QString synced = shadow + "/" + QString::number(name.value());
        QFile file(folder + "/" + name.key());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QFile::exists(synced) ? fileBytes(synced) : bytes.value(name.value()));
    }
}

}  // namespace

void TestVornExport::aPowerCutAtAnyPointLosesNothingPromised_data() {
    QTest::addColumn<QStringList>("run");
    QTest::addColumn<bool>("earlierRun");
    QTest::newRow("a first update, cut at each file call") << QStringList{"--update"} << false;
    QTest::newRow("an update after changes, cut at each file call")
        << QStringList{"--update"} << true;
    // A run without --update does not promise that an interrupted export can be completed, so it
    // is cut only after it has ended.
    QTest::newRow("a plain run with a manifest, cut once it ended 0") << QStringList() << false;
}

// The power goes at each call that changes a file in turn, and the folder
// keeps only what the run synced: each file is its old or new whole self,
// the next --update completes the folder, and once the run ended 0 the
// folder is complete and true to its manifest without another.
void TestVornExport::aPowerCutAtAnyPointLosesNothingPromised() {
    QFETCH(QStringList, run);
    QFETCH(bool, earlierRun);
#if defined(VORN_SANITIZED)
    QSKIP("AddressSanitizer's runtime must come first; a preloaded library cannot");
#endif
    for (const char* name : {"alpha", "beta", "gamma"})
        fixture_->addTable(
            std::string(name) + ".db", {{"Name", "VARCHAR(10)"}, {"N", "INTEGER"}},
            {{std::string(name), std::int64_t{1}}, {std::string(name), std::int64_t{2}}});
    const QString root = QString::fromStdString(fixture_->root());
    // Without an earlier run the base stays an empty folder, so that the copying below is the same
    // for each row.
    QVERIFY(QDir(root).mkdir("base"));
    if (earlierRun) {
        QCOMPARE(
            runProgram({"--update", "--manifest", root + "/base/MANIFEST", root + "/base"}).status,
            0);
        fixture_->runSql("beta.db", "INSERT INTO beta VALUES('more', 3);");
        QVERIFY(QFile::remove(QString::fromStdString(fixture_->dataFolder()) + "/gamma.db"));
        fixture_->addTable("delta.db", {{"Id", "INTEGER"}}, {{std::int64_t{4}}});
    }
    const Files before = contents(root.toStdString() + "/base");
    // Written without a manifest, so that it can be compared directly with the exported folder
    // once the latter's manifest is removed.
    QCOMPARE(runProgram({root + "/fresh"}).status, 0);
    const Files after = contents(root.toStdString() + "/fresh");
    const QString out = root + "/out";
    const QStringList arguments = run + QStringList{"--manifest", out + "/MANIFEST", out};
    // With point 0 KillAtCall.cpp counts nothing and lets the run end by itself, yet still keeps
    // its shadow: the power is then cut after the end. The update rows begin at 1 and go on until
    // a run gets through.
    for (int point = run.isEmpty() ? 0 : 1;; ++point) {
        QVERIFY(QDir(out).removeRecursively());
        QCOMPARE(QProcess::execute("cp", {"-a", root + "/base", out}), 0);
        const QString shadow = root + "/shadow";
        // The shadow is emptied for each round, because inode numbers come back into use and a
        // copy left from the round before would be taken for a file of this one.
        QVERIFY(QDir(shadow).removeRecursively());
        QVERIFY(QDir(root).mkdir("shadow"));
        // Read from the copy and not from base, as cp gives each file a new inode. The numbers
        // must be those that the run itself will see.
        const QMap<QString, quint64> initial = inodesIn(out);
        QMap<quint64, QByteArray> initialBytes;
        // Kept by inode and not by name: after the cut a name may belong to another file than
        // before the run.
        for (auto file = initial.cbegin(); file != initial.cend(); ++file)
            initialBytes.insert(file.value(), fileBytes(out + "/" + file.key()));
        QProcess cut;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", VORN_KILL_AT_CALL_PATH);
        environment.insert("VORN_KILL_AT_CALL", QString::number(point));
        environment.insert("VORN_KILL_SHADOW", shadow);
        cut.setProcessEnvironment(environment);
        cut.setStandardInputFile(QProcess::nullDevice());
        cut.start(kProgram, arguments);
        QVERIFY(cut.waitForFinished(-1));
        const QByteArray where = "power cut before call " + QByteArray::number(point);
        const bool gotThrough = cut.exitStatus() == QProcess::NormalExit;
        QVERIFY2(!gotThrough || cut.exitCode() == 0, where.constData());
        // What the killed run left is replaced by what would be on the disk, so the checks below
        // see only synced names and bytes. A rename without a sync of the folder after it counts
        // for nothing here.
        cutThePower(out, shadow, initial, initialBytes);
        Files left = contents(out.toStdString());
        for (auto file = left.cbegin(); file != left.cend(); ++file)
            if (file.key().endsWith(".txt"))
                QVERIFY2(file.value() == before.value(file.key()) ||
                             file.value() == after.value(file.key()),
                         (where + ": " + file.key().toUtf8() + " is not whole").constData());
        // Exit status 0 is the promise under test: the folder must be complete and pass the check
        // after the cut, with no second run to mend it. The loop ends here, since a larger point
        // would not be reached either.
        if (gotThrough) {
            left.remove("MANIFEST");
            QVERIFY2(left == after,
                     (where + ": the run ended 0, its files not on the disk").constData());
            const Finished verified = runProgram({"--verify", out + "/MANIFEST"});
            QVERIFY2(verified.status == 0, (where + ": " + verified.standardOutput).constData());
            break;
        }
        const QStringList update{"--update", "--manifest", out + "/MANIFEST", out};
        // This run has neither the preloaded library nor a cut, and has to complete the folder
        // from whatever the first left, a synced journal or manifest included.
        const Finished next = runProgram(update);
        QVERIFY2(next.status == 0, (where + ": " + next.standardError).constData());
        Files kept = contents(out.toStdString());
        kept.remove("MANIFEST");
        QVERIFY2(kept == after, where.constData());
        QVERIFY2(runProgram({"--verify", out + "/MANIFEST"}).status == 0, where.constData());
    }
}
// The order matters. The reader check comes first, so a process started to serve tables sets up no
// window and runs no tests. The limit on core files and the locale come before the tests, as the
// programs they start inherit both.
int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    // A signal that dumps core leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Settings other than the defaults, read alike by the window and by
    // vorn-export, which inherits them.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // Made only after LC_ALL is set, because Qt takes up the locale of the environment when the
    // application object is constructed. It is also the object that the window tests reach through
    // qApp.
    Shell shell(argc, argv);
    TestVornExport test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestVornExport.moc"
