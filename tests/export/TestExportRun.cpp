/*
 * Runs the whole export against table files made for each test and compares what is left behind:
 * the error, the window, the session and the destination folder. The window doubles as the
 * observer and the trigger, since it records each look it is given and can call back at a chosen
 * moment, which is how a test removes or adds files in the middle of a run. Failures that files
 * alone cannot provoke come from replaced write and close calls or from a session whose tables
 * misbehave. init() renews the fixture, the folder and the window before each test, so the tests
 * do not depend on their order.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>

#include "ExportRunWithFileCalls.h"
#include "FolderContents.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"

using Labels = std::vector<std::string>;
using Rows = std::vector<std::vector<FixtureValue>>;
using Columns = std::vector<FixtureColumn>;
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Columns)
Q_DECLARE_METATYPE(FixtureValue)

namespace {

// Compared character by character, including the blank at the end.
const std::string kTitle = "Select destination for tab-separated files . . . ";
// Photo is a BLOB and is not exported, so the header and lines made from these four columns have
// three items.
const Columns kPeople{
    {"Id", "INTEGER"}, {"Name", "VARCHAR(20)"}, {"Photo", "BLOB"}, {"Notes", "MEMO"}};
// b.txt as a run writes it whole from the b.db of addThreeTables().
const QByteArray kBText = "Id\tName\tNotes\r\n1\tAnn\thi\r\n2\tBob\t\r\n";

// The window once a run has ended: no label, both bars empty (keeping the
// maxima the run gave them), the Export button enabled, the default cursor.
WindowLook afterRun(int tablesMaximum, int rowsMaximum) {
    // Members not named here keep the defaults of WindowLook. The maxima tell how far a run came:
    // afterRun(3, 1) means three tables were listed and the last count set was a header line
    // without records.
    return {.tables = {0, tablesMaximum}, .rows = {0, rowsMaximum}};
}

// The window once the run has begun, before it has the tables.
const WindowLook kBusyBeforeTheTables{.exportEnabled = false, .busyCursor = true};

// The window while the run works on table, with the bars as given.
WindowLook working(const std::string& table, BarLook tables, BarLook rows) {
    // A bar is given as position, then maximum: {1, 3} for the tables means one of three is
    // finished.
    return {
        .label = table, .tables = tables, .rows = rows, .exportEnabled = false, .busyCursor = true};
}

// How a run ended: "" when it returned, else the class and message of its error.
struct Outcome {
    // Names the catch clause that took the error, so a class derived further would appear under
    // its base.
    std::string kind;
    std::string message;
    // Stays 0 for errors that carry no code as well as for a run that returned.
    int code = 0;
};

// Turns a thrown error into a value, so that a test can go on to check the window, session and
// files after a failed run. The default calls is an empty FileCalls, with no call replaced by the
// test.
Outcome run(WatchedWindow& window, TSession& session, const FileCalls& calls = {}) {
    try {
        // Each run gets fresh default settings. A test that needs to change them while the export
        // works has to call runExport itself.
        runExport(window, session, FormatSettings{}, calls);
        return {};
    } catch (const EInOutError& error) {
        // The handlers go from special to general, because the first one that fits takes the
        // error. With Exception at the top, the kinds and codes below it would be lost.
        return {"EInOutError", error.Message(), error.ErrorCode()};
    } catch (const EDBEngineError& error) {
        return {"EDBEngineError", error.Message(), error.ErrorCode()};
    } catch (const EDatabaseError& error) {
        return {"EDatabaseError", error.Message(), 0};
    } catch (const Exception& error) {
        return {"Exception", error.Message(), 0};
    }
}

// Errors report their code as an int, and a scoped enumeration does not convert to one by itself.
int engineCode(EngineErrorCode code) {
    return static_cast<int>(code);
}

// What a table of the real engine is made to do that the engine cannot be
// made to do with a real file: fail its closing after the table has been
// closed (the one clean-up step of the data layer it cannot fail), or not
// know its record count (it knows it below 2^31 records).
struct Alterations {
    // Makes closeTable() throw once the inner table is inactive.
    bool failClose = false;
    // Makes recordCount() answer -1 in place of the real count.
    bool unknownCount = false;
};

// Stands between the export and a real table. The export uses the public side of this object, the
// base class calls the protected hooks below, and these pass the work to the inner table, with the
// two alterations added on the way. Both objects have names and an active state of their own, so
// the hooks must keep the inner one in step.
class AlteredTable : public TTable {
public:
    AlteredTable(std::unique_ptr<TTable> inner, Alterations alterations)
        : inner_(std::move(inner)), alterations_(alterations) {}

protected:
    void readFieldDefs(TFieldDefs& defs) override {
        // The names were set on the outer table only, so they are handed on before the inner one
        // looks for its file.
        followNames();
        inner_->UpdateFieldDefs();
        defs = inner_->FieldDefs();
    }
    void openTable(TFieldDefs& defs) override {
        followNames();
        inner_->SetActive(true);
        // The definitions are copied after the inner table is active, so the outer one describes
        // the table actually opened.
        defs = inner_->FieldDefs();
    }
    void closeTable() override {
        // The order matters: throwing first would leave the inner table open, and the test would
        // then check a leaked table and not a failed close.
        inner_->SetActive(false);
        if (alterations_.failClose) throw EDatabaseError("closing the table failed");
    }
    int recordCount() override { return alterations_.unknownCount ? -1 : inner_->RecordCount(); }
    bool eof() const override { return inner_->Eof(); }
    void next() override { inner_->Next(); }
    int fieldCount() const override { return inner_->FieldCount(); }
    TField& field(int position) override { return inner_->Fields(position); }

private:
    void followNames() {
        inner_->SetDatabaseName(DatabaseName());
        inner_->SetTableName(TableName());
    }
    std::unique_ptr<TTable> inner_;
    Alterations alterations_;
};

// Hands out altered tables and leaves the rest to a real session. Activating the outer session
// starts the inner one through start(), and deactivating it stops the inner one through stop(), so
// a test can check that both ended up inactive.
class AlteredSession : public TSession {
public:
    explicit AlteredSession(Alterations alterations) : alterations_(alterations) {}
    void GetTableNames(const std::string& databaseName, const std::string& pattern, bool extensions,
                       bool systemTables, std::vector<std::string>& list) override {
        inner_.GetTableNames(databaseName, pattern, extensions, systemTables, list);
    }
    std::unique_ptr<TTable> CreateTable() override {
        // The inner session makes the real table and the wrapper takes ownership of it, so the two
        // are destroyed together.
        return std::make_unique<AlteredTable>(inner_.CreateTable(), alterations_);
    }
    // Lets a test look at the real session, whose state could differ from that of the wrapper.
    EngineSession& inner() { return inner_; }

protected:
    void start() override { inner_.SetActive(true); }
    void stop() override { inner_.SetActive(false); }

private:
    EngineSession inner_;
    Alterations alterations_;
};

}  // namespace

// The export run against the real engine, real table files and a real
// destination folder, watched through a window that keeps what a user sees.
class TestExportRun : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test, and once per row where a test has
    // data rows, so every row starts with an empty folder.
    void init();
    void cleanup();

    void cancellingTheFolderChoiceChangesNothing();
    void aRunExportsEveryTableAndUndoesEverything();
    void anEmptyTableListWritesNothing();
    void theTableListLeavesOutExcludedNamesAndFilesAreNamedAfterTables();
    void fileBytes_data();
    void fileBytes();
    void theWindowIsRepaintedAfterEveryLineWritten();
    void settingsChangedDuringARunDoNotMixFormatsInAFile();
    void aFolderHoldingTextFilesIsRefused();
    void aSecondRunIntoTheSameFolderIsRefused_data();
    void aSecondRunIntoTheSameFolderIsRefused();
    void aSessionThatCannotStartEndsTheRun();
    void aSessionAlreadyActiveIsLeftActive_data();
    void aSessionAlreadyActiveIsLeftActive();
    void aTableListThatCannotBeBuiltEndsTheRun();
    void aTableThatVanishesBeforeItsDefinitionsAreReadEndsTheRun();
    void aVanishedDestinationGivesInvalidFilename();
    void aDestinationThatCannotBeOpenedFailsAtTheFirstFile_data();
    void aDestinationThatCannotBeOpenedFailsAtTheFirstFile();
    void anOutputFileThatCannotBeCreatedKeepsTheEarlierFiles();
    void twoTablesNeverShareAFile_data();
    void twoTablesNeverShareAFile();
    void aValueThatCannotBeReadLeavesTheLastCompleteLine();
    void aFullDiskLeavesOnlyTheCompleteLines();
    void aFailedCloseOfTheOutputFileEndsTheRun();
    void aFailedCloseOfTheTableEndsTheRunAfterItsFile();
    void anUnknownRecordCountLeavesTheRowsBarAtMaximumZero();
    void aFailingCleanUpReplacesTheErrorInFlight();

private:
    void addThreeTables();

    // Held by pointer so that each test can have a new one and cleanup() can drop it at a known
    // time.
    std::unique_ptr<TableFixture> fixture_;
    // The destination folder, without a separator at its end.
    std::string out_;
    WatchedWindow window_;
};

// The folder is made by the fixture, so the fixture has to exist first.
void TestExportRun::init() {
    fixture_ = std::make_unique<TableFixture>();
    out_ = fixture_->makeFolder("out");
    // A new window also drops the callbacks of the previous test, which may hold references to
    // local variables that are gone by now.
    window_ = WatchedWindow{};
    window_.folder = out_;
}

void TestExportRun::cleanup() {
    // Runs after a failed test too, so a check that returns early leaves no fixture behind.
    fixture_.reset();
}

// a.db: no exported column (skipped); b.db: two records; c.db: empty.
void TestExportRun::addThreeTables() {
    fixture_->addTable("a.db", {{"Photo", "BLOB"}}, {{FixtureBlob{"\x01\x02"}}});
    // The second record has null in Photo and Notes. Photo leaves no trace in the file, while
    // Notes leaves the empty item after the last tab of kBText.
    fixture_->addTable("b.db", kPeople,
                       {{std::int64_t{1}, std::string("Ann"), FixtureBlob{"x"}, std::string("hi")},
                        {std::int64_t{2}, std::string("Bob"), std::monostate{}, std::monostate{}}});
    fixture_->addTable("c.db", {{"Id", "INTEGER"}}, {});
}

void TestExportRun::cancellingTheFolderChoiceChangesNothing() {
    addThreeTables();
    // An empty optional stands for a cancelled choice.
    window_.folder.reset();
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string());
    // The fallback text makes a browser that was not opened look different from one opened with
    // another title.
    QCOMPARE(window_.browserTitle.value_or("<never shown>"), kTitle);
    // A fully default look means that the bars were not given maxima either.
    QCOMPARE(window_.look, WindowLook{});
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), Folder{});
}

void TestExportRun::aRunExportsEveryTableAndUndoesEverything() {
    addThreeTables();
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.message, std::string());
    QCOMPARE(window_.browserTitle.value_or("<never shown>"), kTitle);
    // Each table as the window last showed it: a table without exported
    // columns leaves the rows bar alone; one written fills it, header line
    // included.
    QCOMPARE(window_.lastPaintedShowing("a.db"), std::optional(working("a.db", {1, 3}, {0, 100})));
    // The rows bar counts the header as a line, so two records make {3, 3}. The tables bar stands
    // at 2 because it moves on once b.db is finished, and the window is painted again before the
    // next label appears.
    QCOMPARE(window_.lastPaintedShowing("b.db"), std::optional(working("b.db", {2, 3}, {3, 3})));
    QCOMPARE(window_.lastPaintedShowing("c.db"), std::optional(working("c.db", {3, 3}, {1, 1})));
    // The rows maximum of 1 is left over from c.db, which has a header line and no records.
    QCOMPARE(window_.look, afterRun(3, 1));
    QVERIFY(!session.Active());
    // There is no a.txt: a table without exported columns does not even get an empty file.
    QCOMPARE(contents(out_), (Folder{{"b.txt", kBText}, {"c.txt", "Id\r\n"}}));
}

void TestExportRun::anEmptyTableListWritesNothing() {
    // address.db is an excluded name, so the folder holds a table and the list is empty all the
    // same.
    fixture_->addTable("address.db", kPeople, {});
    EngineSession session;
    QCOMPARE(run(window_, session).message, std::string());
    // No table was counted, so the rows bar keeps the maximum of 100 it had at the start.
    QCOMPARE(window_.look, afterRun(0, 100));
    QCOMPARE(contents(out_), Folder{});
}

void TestExportRun::theTableListLeavesOutExcludedNamesAndFilesAreNamedAfterTables() {
    // Ten tables are made and five are exported. Four fall to the exclusion rules, and notes.dbx
    // is not listed because its extension is not exactly db.
    for (const char* name : {"ORDERS.DB", "a.b.db", "Temp~.db", "_Temp.db", "`old.db", "~Copy.db",
                             "VERSION.DB", "Address.Db", "address.db.db", "notes.dbx"})
        fixture_->addTable(name, {{"Id", "INTEGER"}}, {{std::int64_t{7}}});
    window_.folder = out_ + "/";  // a path ending in the separator gets no second one
    EngineSession session;
    QCOMPARE(run(window_, session).message, std::string());
    // The expected order is that of the character codes: capitals first, then the underscore, then
    // small letters.
    QCOMPARE(window_.labelsShown(),
             (Labels{"ORDERS.DB", "Temp~.db", "_Temp.db", "a.b.db", "address.db.db"}));
    QCOMPARE(window_.look, afterRun(5, 2));
    const QByteArray bytes = "Id\r\n7\r\n";
    QCOMPARE(contents(out_), (Folder{{"ORDERS.txt", bytes},
                                     {"Temp~.txt", bytes},
                                     {"_Temp.txt", bytes},
                                     {"a.b.txt", bytes},
                                     {"address.db.txt", bytes}}));
}

void TestExportRun::fileBytes_data() {
    QTest::addColumn<Columns>("columns");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("expected");
    const FixtureValue null = std::monostate{};
    // Without a size the text ends at its first NUL, as a C string does. A size is given where the
    // NUL belongs to the value.
    const auto text = [](const char* bytes, std::size_t size = std::string::npos) -> FixtureValue {
        return size == std::string::npos ? std::string(bytes) : std::string(bytes, size);
    };
    QTest::newRow("a memo's line breaks, tabs and quotes are escaped, backslashes are not")
        << Columns{{"Memo", "MEMO"}, {"Name", "VARCHAR(40)"}}
        << Rows{{text("one\r\ntwo\nthree\rfour\n\rfive"), text("a\tb \"c\" C:\\dir\\x09")}}
        << QByteArray(
               "Memo\tName\r\n"
               "one\\x0D\\x0Atwo\\x0D\\x0Athree\\x0D\\x0Afour\\x0D\\x0A\\x0D\\x0Afive\t"
               "a\\x09b \\x22c\\x22 C:\\dir\\x09\r\n");
    // The 7 input bytes include the NUL. The 25 expected are 6 for the header line, 17 for the
    // escaped memo and 2 for the line end.
    QTest::newRow("a memo is escaped after a NUL byte too")
        << Columns{{"Memo", "MEMO"}} << Rows{{text("a\0b\tc\nd", 7)}}
        << QByteArray("Memo\r\na\0b\\x09c\\x0D\\x0Ad\r\n", 25);
    // Four columns need three tabs in every line, however many values are null. The last record is
    // therefore three tabs and a line end, and the second one ends in a tab.
    QTest::newRow("nulls in the first, last and adjacent columns leave empty items")
        << Columns{{"A", "INTEGER"}, {"B", "VARCHAR(5)"}, {"C", "MEMO"}, {"D", "INTEGER"}}
        << Rows{{null, text("b"), text("c"), std::int64_t{4}},
                {std::int64_t{1}, text("b"), text("c"), null},
                {std::int64_t{1}, null, null, std::int64_t{4}},
                {null, null, null, null}}
        << QByteArray("A\tB\tC\tD\r\n\tb\tc\t4\r\n1\tb\tc\t\r\n1\t\t\t4\r\n\t\t\t\r\n");
    // An empty string gives the same bytes as a null, so the file does not tell them apart. Blanks
    // are not trimmed.
    QTest::newRow("an empty string is an empty item and blanks stay blanks")
        << Columns{{"A", "VARCHAR(5)"}, {"B", "VARCHAR(5)"}} << Rows{{text(""), text("   ")}}
        << QByteArray("A\tB\r\n\t   \r\n");
    // The BLOB holds a tab on purpose: had the column been exported, or merely given a separator,
    // it would show up in the lines.
    QTest::newRow("a single column gives lines without tabs")
        << Columns{{"Only", "VARCHAR(5)"}, {"Skipped", "BLOB"}}
        << Rows{{text("x"), FixtureBlob{"\t"}}, {text("y"), null}}
        << QByteArray("Only\r\nx\r\ny\r\n");
    QTest::newRow("an empty table gives the header line alone")
        << Columns{{"Id", "INTEGER"}, {"Name", "VARCHAR(5)"}} << Rows{}
        << QByteArray("Id\tName\r\n");
    // Tables without records isolate the header: its names pass through the same escaping as
    // values, so a tab in a name does not open a new column.
    QTest::newRow("field names are escaped in the header whatever their type")
        << Columns{{"Tab\tId", "INTEGER"}, {"Say \"x\"", "VARCHAR(5)"}, {"Two\nLines", "MEMO"}}
        << Rows{} << QByteArray("Tab\\x09Id\tSay \\x22x\\x22\tTwo\\x0D\\x0ALines\r\n");
}

void TestExportRun::fileBytes() {
    QFETCH(Columns, columns);
    QFETCH(Rows, rows);
    QFETCH(QByteArray, expected);
    fixture_->addTable("t.db", columns, rows);
    EngineSession session;
    QCOMPARE(run(window_, session).message, std::string());
    QCOMPARE(contents(out_), (Folder{{"t.txt", expected}}));
}

// The window stays responsive line by line: after every line is handed to
// the system, and before the next is read, the window is repainted, its
// rows bar counting the lines in the file.
void TestExportRun::theWindowIsRepaintedAfterEveryLineWritten() {
    const std::string longMemo(300, 'm');  // reaches the system in several pieces
    fixture_->addTable("t.db", {{"Id", "INTEGER"}, {"Memo", "MEMO"}},
                       {{std::int64_t{1}, longMemo}, {std::int64_t{2}, std::string("short")}});
    const std::vector<QByteArray> lines{
        "Id\tMemo\r\n", "1\t" + QByteArray::fromStdString(longMemo) + "\r\n", "2\tshort\r\n"};
    // What a user could see at each repaint: the file so far and the rows bar.
    struct Moment {
        QByteArray file;
        BarLook rows;
        bool operator==(const Moment&) const = default;
    };
    // Filled by the callback during the run and searched afterwards.
    std::vector<Moment> moments;
    window_.onPump = [&](const WindowLook& look) {
        // The file is opened anew and read from disk at each repaint. Bytes still held back in a
        // buffer of the export are not seen, so a line counts only once the system has it.
        QFile file(QString::fromStdString(out_ + "/t.txt"));
        moments.push_back({file.open(QIODevice::ReadOnly) ? file.readAll() : "<none>", look.rows});
    };
    EngineSession session;
    QCOMPARE(run(window_, session).message, std::string());
    QByteArray written;
    // The count includes the header, hence 3 for two records. A matching moment has to exist for
    // each count, but further repaints, such as those between two lines, are allowed.
    for (int count = 1; count <= 3; ++count) {
        written += lines[static_cast<std::size_t>(count - 1)];
        const Moment expected{written, {count, 3}};
        QVERIFY2(std::find(moments.begin(), moments.end(), expected) != moments.end(),
                 qPrintable(QString("never repainted with %1 line(s) written").arg(count)));
    }
}

void TestExportRun::settingsChangedDuringARunDoNotMixFormatsInAFile() {
    fixture_->addTable("t.db", {{"Day", "DATE"}, {"Price", "FLOAT"}},
                       {{std::string("2024-03-07"), 1.5}, {std::string("2024-03-08"), 2.5}});
    FormatSettings settings;
    // As a change of the regional settings reaches the shell while the run pumps.
    window_.onPump = [&](const WindowLook& look) {
        // Until a label shows, the settings are left as they are. The change thus arrives when the
        // table is already being worked on, and again at each later repaint.
        if (look.label.empty()) return;
        settings.shortDateFormat = "yyyy-mm-dd";
        settings.dateSeparator = "-";
        settings.decimalSeparator = ",";
    };
    EngineSession session;
    // Called directly because run() passes settings of its own, which the callback could not
    // reach.
    runExport(window_, session, settings, FileCalls{});
    // Both records are in the format from before the change. An export reading the live settings
    // would go on with 2024-03-08 and 2,5 in the second line, or even switch within the first.
    QCOMPARE(contents(out_), (Folder{{"t.txt", "Day\tPrice\r\n3/7/24\t1.5\r\n3/8/24\t2.5\r\n"}}));
}

void TestExportRun::aFolderHoldingTextFilesIsRefused() {
    addThreeTables();
    // The leading point hides the file and its extension is in capitals; the guard has to find it
    // in spite of both.
    QFile old(QString::fromStdString(out_ + "/.Old.TXT"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closed before the run so that its three bytes are on disk for the final comparison.
    old.close();
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("Exception"));
    QCOMPARE(outcome.message,
             std::string("Possible overwrite of existing text files - select a different folder"));
    // While the run got that far the window showed it busy.
    QCOMPARE(window_.lastPainted(), std::optional(kBusyBeforeTheTables));
    // The refusal comes before the bars are given maxima, so the window is back at its defaults.
    QCOMPARE(window_.look, WindowLook{});
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{".Old.TXT", "old"}}));
}

void TestExportRun::aSecondRunIntoTheSameFolderIsRefused_data() {
    QTest::addColumn<FixtureValue>("stored");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("after a complete run")
        << FixtureValue{std::int64_t{1}} << QByteArray("Id\r\n1\r\n");
    // The column is INTEGER but the stored value is text, so reading it fails after the header has
    // been written.
    QTest::newRow("after a run that failed in the middle of its file")
        << FixtureValue{std::string("one")} << QByteArray("Id\r\n");
}

void TestExportRun::aSecondRunIntoTheSameFolderIsRefused() {
    QFETCH(FixtureValue, stored);
    QFETCH(QByteArray, written);
    fixture_->addTable("t.db", {{"Id", "INTEGER"}}, {{stored}});
    EngineSession session;
    // The result is ignored on purpose, since in one of the two rows this first run is meant to
    // fail.
    run(window_, session);
    QCOMPARE(contents(out_), (Folder{{"t.txt", written}}));
    const WindowLook before = window_.look;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("Exception"));
    QCOMPARE(outcome.message,
             std::string("Possible overwrite of existing text files - select a different folder"));
    // The second run leaves even the maxima of the first one in place, which shows that it was
    // stopped before it counted tables.
    QCOMPARE(window_.look, before);
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{"t.txt", written}}));
}

void TestExportRun::aSessionThatCannotStartEndsTheRun() {
    addThreeTables();
    // The section name has no closing bracket, so the configuration cannot be read and the session
    // fails to start.
    fixture_->writeConfig("[UserData\nPATH");
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EDBEngineError"));
    // Only the beginning is compared, because an error number follows it.
    QVERIFY2(outcome.message.starts_with(
                 "An error occurred while attempting to initialize the database engine (error $"),
             outcome.message.c_str());
    // While the run got that far the window showed it busy.
    QCOMPARE(window_.lastPainted(), std::optional(kBusyBeforeTheTables));
    QCOMPARE(window_.look, WindowLook{});
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), Folder{});
}

void TestExportRun::aSessionAlreadyActiveIsLeftActive_data() {
    QTest::addColumn<FixtureValue>("stored");
    QTest::addColumn<QString>("errorKind");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("after a complete run")
        << FixtureValue{std::int64_t{1}} << "" << QByteArray("Id\r\n1\r\n");
    QTest::newRow("after a run that fails in a table")
        << FixtureValue{std::string("one")} << "EDBEngineError" << QByteArray("Id\r\n");
}

void TestExportRun::aSessionAlreadyActiveIsLeftActive() {
    QFETCH(FixtureValue, stored);
    QFETCH(QString, errorKind);
    QFETCH(QByteArray, written);
    fixture_->addTable("t.db", {{"Id", "INTEGER"}}, {{stored}});
    EngineSession session;
    // Activated by the caller, so ending the session is not up to the run, whether it succeeds or
    // fails.
    session.SetActive(true);
    const Outcome outcome = run(window_, session);
    QCOMPARE(QString::fromStdString(outcome.kind), errorKind);
    // Holds for both rows: the maximum of 2, a header and one record, is set before the value that
    // fails is read.
    QCOMPARE(window_.look, afterRun(1, 2));
    QVERIFY(session.Active());
    QCOMPARE(contents(out_), (Folder{{"t.txt", written}}));
}

void TestExportRun::aTableListThatCannotBeBuiltEndsTheRun() {
    addThreeTables();
    // This configuration is well formed but has another section name. The session starts, and the
    // failure comes only when the tables are to be listed.
    fixture_->writeConfig("[Other]\nPATH=" + fixture_->dataFolder() + "\n");
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EDBEngineError"));
    QCOMPARE(outcome.code, engineCode(EngineErrorCode::UnknownAlias));
    // While the run got that far the window showed it busy.
    QCOMPARE(window_.lastPainted(), std::optional(kBusyBeforeTheTables));
    QCOMPARE(window_.look, WindowLook{});
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), Folder{});
}

void TestExportRun::aTableThatVanishesBeforeItsDefinitionsAreReadEndsTheRun() {
    addThreeTables();
    // Once b.db is written whole.
    window_.whenFirstPainted(
        [](const WindowLook& look) { return look.label == "b.db" && look.rows.position == 3; },
        [&] { QVERIFY(QFile::remove(QString::fromStdString(fixture_->dataFolder() + "/c.db"))); });
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EDBEngineError"));
    // The window named the table that failed before the error was shown.
    QCOMPARE(window_.labelsShown(), (Labels{"a.db", "b.db", "c.db"}));
    // The rows maximum is still the 3 of b.db, as c.db failed before its own records were counted.
    QCOMPARE(window_.look, afterRun(3, 3));
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{"b.txt", kBText}}));
}

void TestExportRun::aVanishedDestinationGivesInvalidFilename() {
    addThreeTables();
    // Once the guard has passed.
    window_.whenLabelFirstShows(
        "a.db", [&] { QVERIFY(QDir(QString::fromStdString(out_)).removeRecursively()); });
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EInOutError"));
    QCOMPARE(outcome.code, 3);
    QCOMPARE(outcome.message, std::string("Invalid filename"));
    // The folder goes when a.db is shown, but a.db needs no file, so the error appears at b.db.
    // Its rows maximum of 3 was set before the file was to be created.
    QCOMPARE(window_.look, afterRun(3, 3));
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{"<none>", QByteArray()}}));
}

// The first two rows fail with different errno values, ENOENT and ENOTDIR, and must end in the
// same message. The third has only a table without exported columns.
void TestExportRun::aDestinationThatCannotBeOpenedFailsAtTheFirstFile_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("onlyTablesWithoutColumns");
    QTest::newRow("a folder that never existed") << "never" << false;
    QTest::newRow("a regular file in place of the folder") << "plain" << false;
    QTest::newRow("a folder that never existed, with no file to create") << "never" << true;
}

// The guard passes a folder that cannot be opened; the error waits for the
// first file, so a run that creates none ends without one.
void TestExportRun::aDestinationThatCannotBeOpenedFailsAtTheFirstFile() {
    QFETCH(QString, folder);
    QFETCH(bool, onlyTablesWithoutColumns);
    if (onlyTablesWithoutColumns)
        fixture_->addTable("a.db", {{"Photo", "BLOB"}}, {});
    else
        addThreeTables();
    // Written for every row, so the check at the end can also show that runs aimed elsewhere leave
    // it alone.
    fixture_->writeFile("plain", "plain");
    window_.folder = fixture_->root() + "/" + folder.toStdString();
    EngineSession session;
    const Outcome outcome = run(window_, session);
    if (onlyTablesWithoutColumns) {
        QCOMPARE(outcome.message, std::string());
        // One table was counted and none written, so the rows maximum stays at its initial 100.
        QCOMPARE(window_.look, afterRun(1, 100));
    } else {
        QCOMPARE(outcome.kind, std::string("EInOutError"));
        QCOMPARE(outcome.code, 3);
        QCOMPARE(outcome.message, std::string("Invalid filename"));
        QCOMPARE(window_.look, afterRun(3, 3));
    }
    QVERIFY(!session.Active());
    // Nothing was made at the path chosen, and the file there is untouched.
    const Folder root = contents(fixture_->root());
    // An export that created the missing folder by itself would be caught here.
    QVERIFY(!root.contains("never"));
    QCOMPARE(root.value("plain"), QByteArray("plain"));
}

void TestExportRun::anOutputFileThatCannotBeCreatedKeepsTheEarlierFiles() {
    addThreeTables();
    // A folder where c.txt should go, made once the guard has passed.
    window_.whenLabelFirstShows(
        "a.db", [&] { QVERIFY(QDir(QString::fromStdString(out_)).mkdir("c.txt")); });
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EInOutError"));
    // The code is the plain errno, but the message is a special one that names the file, not the
    // general I/O error text.
    QCOMPARE(outcome.code, EEXIST);
    QCOMPARE(outcome.message,
             std::string("Output file c.txt already exists - select a different folder"));
    // The maximum of 1 belongs to c.db: its lines were counted before its file was refused.
    QCOMPARE(window_.look, afterRun(3, 1));
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{"b.txt", kBText}, {"c.txt", "<folder>"}}));
}

void TestExportRun::twoTablesNeverShareAFile_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("oneFileForTwoNames");
    QTest::addColumn<QString>("message");
    QTest::addColumn<Folder>("written");
    // Listed without regard to letter case, both would make orders.txt.
    QTest::newRow("two tables named alike")
        << "orders.DB"
        << "orders.db" << false
        << "Tables orders.DB and orders.db would both be written to orders.txt - rename one of "
           "the table files"
        << Folder{{"orders.txt", "Id\r\n1\r\n"}};
    // As on a destination that ignores letter case, where ORDERS.txt and
    // orders.txt are one file: a hard link makes the second name the first file.
    QTest::newRow("two names of one file in the destination")
        << "ORDERS.db"
        << "orders.db" << true
        << "Tables ORDERS.db and orders.db would both be written to orders.txt - rename one of "
           "the table files"
        << Folder{{"ORDERS.txt", "Id\r\n1\r\n"}, {"orders.txt", "Id\r\n1\r\n"}};
}

void TestExportRun::twoTablesNeverShareAFile() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, oneFileForTwoNames);
    QFETCH(QString, message);
    QFETCH(Folder, written);
    fixture_->addTable(first.toStdString(), {{"Id", "INTEGER"}}, {{std::int64_t{1}}});
    fixture_->addTable(second.toStdString(), {{"Id", "INTEGER"}}, {{std::int64_t{2}}});
    if (oneFileForTwoNames) {
        // The link is made when the second table is first shown. By then ORDERS.txt is finished,
        // and orders.txt has not been created yet.
        window_.whenLabelFirstShows(second.toStdString(), [&] {
            // A check that fails here returns from the lambda only: the test is marked as failed,
            // but the run continues.
            QCOMPARE(::link((out_ + "/ORDERS.txt").c_str(), (out_ + "/orders.txt").c_str()), 0);
        });
    }
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("Exception"));
    QCOMPARE(QString::fromStdString(outcome.message), message);
    QCOMPARE(window_.look, afterRun(2, 2));
    QVERIFY(!session.Active());
    // The tables hold 1 and 2. Finding only the 1 shows that the second table neither replaced the
    // first one's file nor added to it.
    QCOMPARE(contents(out_), written);
}

void TestExportRun::aValueThatCannotBeReadLeavesTheLastCompleteLine() {
    // An INTEGER column holding text the engine refuses to read as a number.
    fixture_->addTable("t.db", {{"Id", "INTEGER"}, {"Name", "VARCHAR(5)"}},
                       {{std::int64_t{1}, std::string("a")},
                        {std::int64_t{2}, std::string("b")},
                        {std::string("three"), std::string("c")},
                        {std::int64_t{4}, std::string("d")}});
    // Comes after t.db in the list and must not be reached: there is no u.txt, although the tables
    // bar has a maximum of 2.
    fixture_->addTable("u.db", {{"Id", "INTEGER"}}, {});
    EngineSession session;
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EDBEngineError"));
    QCOMPARE(outcome.code, engineCode(EngineErrorCode::ValueNotInForm));
    // The rows bar stopped at the header and the two records written.
    QCOMPARE(window_.lastPaintedShowing("t.db"), std::optional(working("t.db", {0, 2}, {3, 5})));
    QCOMPARE(window_.look, afterRun(2, 5));
    QVERIFY(!session.Active());
    QCOMPARE(contents(out_), (Folder{{"t.txt", "Id\tName\r\n1\ta\r\n2\tb\r\n"}}));
}

void TestExportRun::aFullDiskLeavesOnlyTheCompleteLines() {
    addThreeTables();
    // The disk fills while b.txt's second record goes out: the system takes
    // the first bytes of the line, then refuses the rest.
    int writes = 0;
    // Only write is replaced here.
    FileCalls calls;
    calls.write = [&writes](int fd, const void* data, std::size_t count) -> ssize_t {
        ++writes;
        // A write may legally take fewer bytes than it was given, and the caller has to offer the
        // rest again. The first two calls carry the header and Ann's line. Bob's line has 8 bytes,
        // of which 4 go out here, and the next call refuses the remainder.
        if (writes == 3) return ::write(fd, data, count / 2);
        if (writes > 3) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, count);
    };
    EngineSession session;
    const Outcome outcome = run(window_, session, calls);
    QCOMPARE(outcome.kind, std::string("EInOutError"));
    QCOMPARE(outcome.code, 101);
    QCOMPARE(outcome.message, std::string("Disk full"));
    QCOMPARE(window_.lastPaintedShowing("b.db"), std::optional(working("b.db", {1, 3}, {2, 3})));
    QCOMPARE(window_.look, afterRun(3, 3));
    // The 4 bytes of Bob's line that reached the disk are gone again, so the file ends after a
    // whole line.
    QCOMPARE(contents(out_), (Folder{{"b.txt", "Id\tName\tNotes\r\n1\tAnn\thi\r\n"}}));
}

void TestExportRun::aFailedCloseOfTheOutputFileEndsTheRun() {
    addThreeTables();
    FileCalls calls;
    // The descriptor is really closed before the failure is reported, so the test leaks none and
    // errno is set after the real call could have changed it.
    calls.close = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    };
    EngineSession session;
    const Outcome outcome = run(window_, session, calls);
    QCOMPARE(outcome.kind, std::string("EInOutError"));
    QCOMPARE(outcome.message, std::string("I/O error 5"));
    // All three lines were written and shown, but the tables bar is still at 1: closing the file
    // is part of finishing a table.
    QCOMPARE(window_.lastPaintedShowing("b.db"), std::optional(working("b.db", {1, 3}, {3, 3})));
    QCOMPARE(window_.look, afterRun(3, 3));
    QVERIFY(!session.Active());
    // The file is kept with all its lines, although the run ended in an error.
    QCOMPARE(contents(out_), (Folder{{"b.txt", kBText}}));
}

void TestExportRun::aFailedCloseOfTheTableEndsTheRunAfterItsFile() {
    addThreeTables();
    // Every table of this session fails to close. The error nevertheless comes at b.db, which
    // shows that the run does not open a.db, having found no exported column in its definitions.
    AlteredSession session({.failClose = true});
    const Outcome outcome = run(window_, session);
    QCOMPARE(outcome.kind, std::string("EDatabaseError"));
    QCOMPARE(outcome.message, std::string("closing the table failed"));
    QCOMPARE(window_.lastPaintedShowing("b.db"), std::optional(working("b.db", {1, 3}, {3, 3})));
    QCOMPARE(window_.look, afterRun(3, 3));
    QVERIFY(!session.Active());
    QVERIFY(!session.inner().Active());
    QCOMPARE(contents(out_), (Folder{{"b.txt", kBText}}));
}

void TestExportRun::anUnknownRecordCountLeavesTheRowsBarAtMaximumZero() {
    fixture_->addTable("t.db", {{"Id", "INTEGER"}}, {{std::int64_t{1}}, {std::int64_t{2}}});
    AlteredSession session({.unknownCount = true});
    QCOMPARE(run(window_, session).message, std::string());
    // The maximum is the record count plus one for the header, so -1 gives 0. The position still
    // counts the three lines and runs past it.
    QCOMPARE(window_.lastPaintedShowing("t.db"), std::optional(working("t.db", {1, 1}, {3, 0})));
    QCOMPARE(window_.look, afterRun(1, 0));
    QCOMPARE(contents(out_), (Folder{{"t.txt", "Id\r\n1\r\n2\r\n"}}));
}

void TestExportRun::aFailingCleanUpReplacesTheErrorInFlight() {
    // A write fails (Disk full), then closing the file fails too, then
    // closing the table: the newest error leaves, and every outer clean-up runs.
    fixture_->addTable("t.db", {{"Id", "INTEGER"}}, {{std::int64_t{1}}, {std::int64_t{2}}});
    int writes = 0;
    FileCalls calls;
    calls.write = [&writes](int fd, const void* data, std::size_t count) -> ssize_t {
        // The first write is the header and passes; the second is the first record, so only the
        // header remains in the file.
        if (++writes == 2) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, count);
    };
    calls.close = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    };
    {
        // The block ends this session before the second one is created.
        EngineSession session;
        const Outcome outcome = run(window_, session, calls);
        // The full disk was the first failure, but the one from closing the file came later and
        // replaces it.
        QCOMPARE(outcome.message, std::string("I/O error 5"));
        QCOMPARE(window_.look, afterRun(1, 3));
        QVERIFY(!session.Active());
        QCOMPARE(contents(out_), (Folder{{"t.txt", "Id\r\n"}}));
    }
    // Left in place, the file would make the guard refuse the second run before it could reach the
    // failures tested.
    QVERIFY(QFile::remove(QString::fromStdString(out_ + "/t.txt")));
    // Starts from a fresh look, so the check after the second run cannot be met by what the first
    // one left behind.
    window_ = WatchedWindow{};
    window_.folder = out_;
    // The write callback shares this counter by reference; without the reset its second call would
    // not be number 2 and no write would fail.
    writes = 0;
    AlteredSession session({.failClose = true});
    const Outcome outcome = run(window_, session, calls);
    // Three failures in a row now: the write, the close of the file and the close of the table.
    // The last message wins, which also shows that the file is closed before its table.
    QCOMPARE(outcome.message, std::string("closing the table failed"));
    QCOMPARE(window_.look, afterRun(1, 3));
    QVERIFY(!session.Active());
    QVERIFY(!session.inner().Active());
}

READER_AWARE_TEST_MAIN(TestExportRun)
#include "TestExportRun.moc"
