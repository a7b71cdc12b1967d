#include <QProcess>
#include <QtTest>
#include <csignal>

#include "CommandLine.h"
#include "EngineSession.h"
#include "ExportInterrupted.h"
#include "ExportRun.h"
#include "FolderContents.h"
#include "InterruptSignals.h"
#include "ModalDriver.h"
#include "ProgressLine.h"
#include "Shell.h"
#include "TableFixture.h"
#include "TerminalSession.h"
#include "TerminalWindow.h"
#include "TfrmVornToTabbedText.h"

// vorn-export as its users meet it: the built program run on real table
// files, next to the window's export of the same alias, as a plain process
// and on a pseudo-terminal.
class TestVornExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theWindowAndVornExportWriteIdenticalFolders();
    void exitStatus_data();
    void exitStatus();
    void isoNullAndManifestReachTheRun();
    void withoutATerminalEveryPromptIsCancelled_data();
    void withoutATerminalEveryPromptIsCancelled();
    void promptsAreAnsweredOnTheTerminal();
    void aSignalAtAPromptEndsTheRun_data();
    void aSignalAtAPromptEndsTheRun();
    void aSignalBetweenTwoLinesEndsTheRunThere();
    void theProgressLineFitsTheTerminal_data();
    void theProgressLineFitsTheTerminal();

private:
    void addTables();
    void useLoginAlias();

    std::unique_ptr<TableFixture> fixture_;
};

namespace {

const QString kProgram = QStringLiteral(VORN_EXPORT_PATH);

// A crypt(3) SHA-512 hash of "letmein".
constexpr const char* kLetMeInHash =
    "$6$VXtqCdfDy93Q7MOg$4SLQ0zhqmYUSQSF7zbjNIstX5t39s7HNi9gophyoyuHJcMgtQqkmMIl3zFfs/"
    "6fVwTsFJPbTefvci6LiF.pfl/";

using Files = Folder;

struct Finished {
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs vorn-export with arguments, standard input not a terminal.
Finished runProgram(const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(kProgram, arguments);
    process.waitForFinished(-1);
    Finished finished;
    if (process.exitStatus() == QProcess::NormalExit) finished.status = process.exitCode();
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}

QStringList names(const std::string& folder) {
    return contents(folder).keys();
}

}  // namespace

void TestVornExport::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void TestVornExport::cleanup() {
    fixture_.reset();
}

void TestVornExport::addTables() {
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
    fixture_->addTable("pictures.db", {{"Raw", "BLOB"}}, {{FixtureBlob{"raw"}}});
    fixture_->addTable("version.db", {{"V", "INTEGER"}}, {{std::int64_t{7}}});
    fixture_->addTable("~scratch.db", {{"Id", "INTEGER"}}, {{std::int64_t{9}}});
}

void TestVornExport::useLoginAlias() {
    fixture_->writeConfig("[UserData]\nPATH=" + fixture_->dataFolder() +
                          "\nUSER NAME=ann\nPASSWORD HASH=" + kLetMeInHash + "\n");
}

void TestVornExport::theWindowAndVornExportWriteIdenticalFolders() {
    addTables();
    const std::string byWindow = fixture_->makeFolder("window");
    const std::string byProgram = fixture_->makeFolder("program");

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
    // Both read the German settings the test runs under.
    QVERIFY(contents(byProgram).value("orders.txt").contains("\t2,5\t"));
}

void TestVornExport::exitStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("written");
    const QByteArray usage =
        "Usage: vorn-export [--alias NAME] [--quiet] [--iso] [--null TEXT]\n"
        "                   [--manifest FILE] DESTINATION\n"
        "       vorn-export --help | --version\n";
    const QStringList none;
    const QStringList both{"empty.txt", "orders.txt"};

    QTest::newRow("a complete run says nothing and gives 0")
        << QStringList{"out"} << 0 << QByteArray() << both;
    QTest::newRow("--quiet and --alias=UserData before the folder")
        << QStringList{"--quiet", "--alias=UserData", "out"} << 0 << QByteArray() << both;
    QTest::newRow("--alias with its name after the folder, other letter case")
        << QStringList{"out", "--alias", "userdata"} << 0 << QByteArray() << both;
    QTest::newRow("a folder holding a text file fails with the guard's message and a period")
        << QStringList{"taken"} << 1
        << QByteArray("Possible overwrite of existing text files - select a different folder.\n")
        << QStringList{"notes.TXT"};
    QTest::newRow("an unknown alias fails with the engine's message")
        << QStringList{"--alias", "Nowhere", "out"} << 1
        << QByteArray("Unknown database alias.\nAlias: Nowhere.\n") << none;
    QTest::newRow("no folder is a usage error")
        << QStringList{"--quiet"} << 2 << "vorn-export: no destination folder given\n" + usage
        << none;
    QTest::newRow("an empty folder name is a usage error, never the root folder")
        << QStringList{""} << 2 << "vorn-export: the destination folder is empty\n" + usage << none;
    QTest::newRow("two folders are a usage error")
        << QStringList{"out", "other"} << 2
        << "vorn-export: more than one destination folder given\n" + usage << none;
    QTest::newRow("an unknown option is a usage error")
        << QStringList{"--fast", "out"} << 2 << "vorn-export: unknown option '--fast'\n" + usage
        << none;
    QTest::newRow("a null text holding a tab is a usage error")
        << QStringList{"--null", "a\tb", "out"} << 2
        << "vorn-export: the text for null values may not hold a tab, CR or LF\n" + usage << none;
    QTest::newRow("a manifest named like a text file is a usage error")
        << QStringList{"--manifest", "list.TXT", "out"} << 2
        << "vorn-export: the manifest needs a file name that does not match *.txt\n" + usage
        << none;
    QTest::newRow("--alias without a name is a usage error")
        << QStringList{"out", "--alias"} << 2
        << "vorn-export: option '--alias' needs a value\n" + usage << none;
    QTest::newRow("--quiet=yes is a usage error")
        << QStringList{"--quiet=yes", "out"} << 2
        << "vorn-export: option '--quiet' takes no value\n" + usage << none;
    QTest::newRow("--help gives 0, says it on standard error and writes nothing")
        << QStringList{"out", "--help"} << 0 << QByteArray::fromStdString(helpText()) << none;
    QTest::newRow("--version gives 0 and writes nothing")
        << QStringList{"--version", "out"} << 0 << QByteArray("vorn-export " VORN_VERSION "\n")
        << none;
}

void TestVornExport::exitStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, written);
    addTables();
    const std::string out = fixture_->makeFolder("out");
    const std::string taken = fixture_->makeFolder("taken");
    fixture_->writeFile("taken/notes.TXT", "mine");
    QStringList absolute;
    for (const QString& argument : arguments)
        absolute << (argument == "out" || argument == "taken"
                         ? QString::fromStdString(fixture_->root()) + "/" + argument
                         : argument);

    const Finished finished = runProgram(absolute);
    QCOMPARE(finished.standardError, message);
    QCOMPARE(finished.standardOutput, QByteArray());
    QCOMPARE(finished.status, status);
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
    const QByteArray orders = contents(out).value("orders.txt");
    QVERIFY(orders.contains("\t2.5\t1234.5\t3.1416\t2024-02-29\t13:05:09\t2024-12-31 23:59:00\t"));
    QVERIFY(orders.contains("\t\\N\t\\N\t"));
    QFile list(QString::fromStdString(manifest));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // header, two files, and the empty rest after the last LF
    QCOMPARE(lines[0], QByteArray("file\ttable\trows\tbytes\tsha256"));
    QVERIFY(lines[1].startsWith("empty.txt\tempty.db\t0\t"));
    QVERIFY(lines[2].startsWith("orders.txt\torders.db\t2\t"));
}

void TestVornExport::withoutATerminalEveryPromptIsCancelled_data() {
    QTest::addColumn<bool>("login");
    QTest::addColumn<QByteArray>("message");
    // The closing quote (0x27) lies below the point: no period is added.
    QTest::newRow("a login fails as a cancelled login dialog does")
        << true << QByteArray("Cannot connect to database 'UserData'\n");
    QTest::newRow("a table password fails with the engine's insufficient rights")
        << false
        << QByteArray("Insufficient rights to open the table: password required.\nTable: ") +
               "<data>/vault.db.\n";
}

void TestVornExport::withoutATerminalEveryPromptIsCancelled() {
    QFETCH(bool, login);
    QFETCH(QByteArray, message);
    if (login) useLoginAlias();
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    const Finished failed = runProgram({QString::fromStdString(out)});
    QCOMPARE(failed.standardError,
             message.replace("<data>", QByteArray::fromStdString(fixture_->dataFolder())));
    QCOMPARE(failed.status, 1);
    // Files written before the failure are kept, as the window keeps them.
    QCOMPARE(contents(out), login ? Files() : (Files{{"accounts.txt", "Name\r\nAnn\r\n"}}));
}

void TestVornExport::promptsAreAnsweredOnTheTerminal() {
    useLoginAlias();
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string out = fixture_->makeFolder("out");

    TerminalSession terminal(kProgram, {QString::fromStdString(out)});
    QVERIFY2(terminal.started(), qPrintable(terminal.failure()));
    QVERIFY(terminal.waitFor("Database login for UserData\r\nUser name [ann]: "));
    terminal.type("\n");
    QVERIFY(terminal.waitFor("Password: "));
    QVERIFY(!terminal.echoes());
    terminal.type("letmein\n");
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    QVERIFY(!terminal.echoes());
    terminal.type("wrong\n");
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    terminal.type("open sesame\n");
    QCOMPARE(terminal.finish(), 0);

    QVERIFY(terminal.echoes());
    for (const QByteArray typed : {"letmein", "wrong", "sesame"})
        QVERIFY2(!terminal.output().contains(typed), typed.constData());
    QCOMPARE(contents(out), (Files{{"vault.txt", "Secret\r\ngold\r\n"}}));
}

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

    TerminalSession terminal(kProgram, {"--quiet", QString::fromStdString(out)});
    QVERIFY2(terminal.started(), qPrintable(terminal.failure()));
    QVERIFY(terminal.waitFor("Password for vault.db: "));
    terminal.signal(signal);
    QCOMPARE(terminal.finish(), status);
    QVERIFY(terminal.output().endsWith("\r\nExport interrupted while writing vault.db.\r\n"));
    QVERIFY(terminal.echoes());
    QCOMPARE(contents(out), (Files{{"accounts.txt", "Name\r\nAnn\r\n"}}));
}

// The run in this process, with a real signal raised right after the third
// line of a table, so it arrives at a known point.
void TestVornExport::aSignalBetweenTwoLinesEndsTheRunThere() {
    fixture_->addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    fixture_->addTable(
        "ledger.db", {{"Entry", "INTEGER"}},
        {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}}, {std::int64_t{4}}});
    const std::string out = fixture_->makeFolder("out");

    class SignalledWindow : public TerminalWindow {
    public:
        using TerminalWindow::TerminalWindow;
        void stepBar(ProgressBarId bar) override {
            TerminalWindow::stepBar(bar);
            if (bar == ProgressBarId::Rows && tableLabel() == "ledger.db" && ++lines_ == 3)
                std::raise(SIGTERM);
        }

    private:
        int lines_ = 0;
    };
    const InterruptSignals interrupts;
    SignalledWindow window(out, interrupts, false);
    EngineSession session;
    try {
        runExport(window, session, FormatSettings{});
        QFAIL("the run was not interrupted");
    } catch (const ExportInterrupted& interrupted) {
        QCOMPARE(interrupted.Signal(), SIGTERM);
        QCOMPARE(interrupted.Message(), std::string("Export interrupted while writing ledger.db"));
    }
    QCOMPARE(contents(out),
             (Files{{"accounts.txt", "Name\r\nAnn\r\n"}, {"ledger.txt", "Entry\r\n1\r\n2\r\n"}}));
    QVERIFY(!session.Active());
}

void TestVornExport::theProgressLineFitsTheTerminal_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("linesTotal");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("a known count fills the bar in proportion")
        << 50 << 101 << 80
        << QByteArray("table 2/3 gr\xc3\xbc\xc3\x9f.db [#########...........] 50/101 lines");
    QTest::newRow("an unknown count leaves the bar empty")
        << 7 << 0 << 80
        << QByteArray("table 2/3 gr\xc3\xbc\xc3\x9f.db [....................] 7 lines");
    QTest::newRow("a narrow terminal cuts the line before a character, never inside")
        << 0 << 1 << 16 << QByteArray("table 2/3 gr\xc3\xbc");
}

void TestVornExport::theProgressLineFitsTheTerminal() {
    QFETCH(int, lines);
    QFETCH(int, linesTotal);
    QFETCH(int, width);
    QFETCH(QByteArray, text);
    const Progress progress{.table = "gr\xc3\xbc\xc3\x9f.db",
                            .tablesDone = 1,
                            .tables = 3,
                            .lines = lines,
                            .linesTotal = linesTotal};
    QCOMPARE(QByteArray::fromStdString(ProgressLine::text(progress, width)), text);
}

int main(int argc, char** argv) {
    // Settings other than the defaults, read alike by the window and by
    // vorn-export, which inherits them.
    qputenv("LC_ALL", "de_DE.UTF-8");
    Shell shell(argc, argv);
    TestVornExport test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestVornExport.moc"
