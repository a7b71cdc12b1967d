/*
 * Runs the real main window, engine session and table files inside one process and checks what a
 * user would see and find on disk. Each test row gets its own fixture, session and window, so no
 * bar position, label or open session passes from one row to the next. The run tests queue their
 * answers to modal windows on a ModalDriver before they press the export button, because the press
 * returns only when the run is over. After that they compare the output files byte for byte and
 * check that the window is idle again.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "ModalDriver.h"
#include "SessionDialogs.h"
#include "Shell.h"
#include "StepProgressBar.h"
#include "TableFixture.h"
#include "TfrmVornToTabbedText.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

// The main window on Qt's offscreen platform: its layout and first state,
// and whole export runs started from its button through the real folder
// browser, on real table files.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest finds its tests through the meta object, as private slots without arguments. A slot
    // ending in _data fills the table of rows for the slot named without that ending, and init()
    // and cleanup() run around each row, not once for the class.
    void init();
    void cleanup();
    void layoutAndFirstState_data();
    void layoutAndFirstState();
    void theWindowIsCentredAndItsButtonFocused();
    void theLabelGrowsToTheRightWithItsText();
    void barsTakeAnyMaximumAndStepByOne();
    void aStepTellsTheBarOnlyWhenItsDrawnLengthChanges_data();
    void aStepTellsTheBarOnlyWhenItsDrawnLengthChanges();
    void theEndOfATableShowsTheRowsBarWhereItIs();
    void barsAndLabelArePaintedAtPumpsOnly();
    void cancellingTheFolderBrowserChangesNothing();
    void aKeyOnTheFocusedButtonStartsARun_data();
    void aKeyOnTheFocusedButtonStartsARun();
    void aRunWritesEveryTableThroughTheWindow();
    void aFailedRunReturnsTheWindowToIdleAndASecondRunSucceeds();
    void aCloseRequestWhileIdleEndsTheProgramAtOnce();
    void aCloseRequestDuringARunEndsTheProgramAfterIt_data();
    void aCloseRequestDuringARunEndsTheProgramAfterIt();
    void aProtectedTableAsksForItsPasswordUntilItOpens();
    void anAliasWithAUserAsksForTheLogin_data();
    void anAliasWithAUserAsksForTheLogin();

private:
    // The cast holds because main() makes a Shell as the application object of this process, so
    // qApp points to one.
    Shell& shell() { return *static_cast<Shell*>(qApp); }
    // These helpers stay out of the slots section, as QtTest would otherwise run those without
    // arguments as tests.
    void addCustomerTables();
    void checkCustomerFiles(const std::string& folder);
    void checkIdle();

    // Declared in the order in which init() builds them, so that plain destruction too would take
    // the window first, then the session, then the fixture.
    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<EngineSession> session_;
    std::unique_ptr<TfrmVornToTabbedText> window_;
};

namespace {

// A file that cannot be opened gives a marker text, which differs from the empty array of an empty
// file. A test can therefore also expect a file to be absent, as the login test does.
QByteArray contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// A directory iterator promises no order, so the names are sorted to be comparable with a fixed
// list. Comparing the whole list also catches files that nobody expected.
QStringList entries(const std::string& folder) {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    // Counts are kept by object name, so the watched widgets need distinct ones.
    explicit PaintCounter(const QList<QWidget*>& widgets) {
        for (QWidget* widget : widgets) widget->installEventFilter(this);
    }
    QMap<QString, int> paints;

protected:
    // Returning false lets the event go on to its widget, so that counting does not change what is
    // painted. The map gains a key at a widget's first paint, and an empty map therefore means
    // that no watched widget was painted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched->objectName()];
        return false;
    }
};

}  // namespace

// Waits until the window is active because QApplication::focusWidget() names a widget only in an
// active window, and several tests begin by comparing it with the button.
void TestMainWindow::init() {
    fixture_ = std::make_unique<TableFixture>();
    session_ = std::make_unique<EngineSession>();
    window_ = std::make_unique<TfrmVornToTabbedText>(shell(), *session_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// Tears down in the reverse order of init(): the window was built on the session, so it goes
// first, and the table files go last.
void TestMainWindow::cleanup() {
    window_.reset();
    session_.reset();
    fixture_.reset();
}

// The text column is compared for the label and the button only; the bars' rows leave it empty.
void TestMainWindow::layoutAndFirstState_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("the label starts empty, 3 pixels wide, at 241/210")
        << "lblTableName" << QRect(241, 210, 3, 13) << "";
    QTest::newRow("the button reads Export with E as its accelerator")
        << "btnExport" << QRect(269, 150, 94, 25) << "&Export . . . ";
    QTest::newRow("the tables bar lies under the label")
        << "pbTablesProcessed" << QRect(241, 234, 150, 13) << "";
    QTest::newRow("the rows bar lies below it")
        << "pbRowsProcessed" << QRect(241, 290, 150, 13) << "";
}

// Every row repeats the checks on the window itself, then the casts pick the block that fits the
// control's class, as a cast to another class gives null.
void TestMainWindow::layoutAndFirstState() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QCOMPARE(window_->windowTitle(), QString("Vorn To Tabbed Text"));
    // This is the size of the frame, with any title bar and borders included, not that of the
    // client area.
    QCOMPARE(window_->frameGeometry().size(), QSize(640, 480));
    QVERIFY(!window_->windowIcon().isNull());

    // The search goes by object name, so the names in the rows must match those set on the
    // widgets.
    auto* control = window_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(button->isEnabled());
        // The accelerator is derived from the ampersand in the text: the letter after it in
        // "&Export" is E, which gives Alt+E.
        QCOMPARE(QKeySequence::mnemonic(button->text()), QKeySequence(Qt::ALT | Qt::Key_E));
    }
    if (auto* bar = qobject_cast<StepProgressBar*>(control)) {
        QCOMPARE(bar->minimum(), 0);
        // Max() and Position() are compared apart from the widget's own maximum() and value()
        // because the pairs can differ: with a maximum of 0, or while steps are too small to be
        // drawn. In the first state they agree.
        QCOMPARE(bar->Max(), 100);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->Position(), 0);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
    }

    // Resizing keeps every control where it was.
    window_->resize(900, 700);
    QCOMPARE(control->geometry(), geometry);
}

void TestMainWindow::theWindowIsCentredAndItsButtonFocused() {
    // The tolerance of 2 covers integer rounding, one pixel for each axis: a frame 640 wide with
    // its left edge at 0 ends at 639, and its centre is given as 319.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    const QRect frame = window_->frameGeometry();
    QVERIFY2(
        (frame.center() - screenCentre).manhattanLength() <= 2,
        qPrintable(QString("frame centre %1,%2").arg(frame.center().x()).arg(frame.center().y())));
    QCOMPARE(QApplication::focusWidget(), window_->btnExport);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestMainWindow::theLabelGrowsToTheRightWithItsText() {
    window_->setTableLabel("orders.db");
    QCOMPARE(window_->lblTableName->text(), QString("orders.db"));
    // The expected width comes from the label's own font metrics, so the test holds whatever font
    // the platform supplies.
    const int width = window_->lblTableName->fontMetrics().horizontalAdvance("orders.db");
    QCOMPARE(window_->lblTableName->geometry(), QRect(241, 210, width, 13));
    window_->setTableLabel("a much longer table name.db");
    QCOMPARE(window_->lblTableName->x(), 241);
    QVERIFY(window_->lblTableName->width() > width);
    window_->setTableLabel("");
    // An empty text brings back the first state's width of 3, not a width of 0.
    QCOMPARE(window_->lblTableName->geometry(), QRect(241, 210, 3, 13));
}

void TestMainWindow::barsTakeAnyMaximumAndStepByOne() {
    StepProgressBar& rows = *window_->pbRowsProcessed;
    window_->setBarMaximum(ProgressBarId::Rows, 3);
    window_->stepBar(ProgressBarId::Rows);
    window_->stepBar(ProgressBarId::Rows);
    QCOMPARE(rows.Position(), 2);
    QCOMPARE(rows.value(), 2);
    QCOMPARE(rows.maximum(), 3);

    // A maximum of 0 (a table whose record count is unknown) shows an empty
    // bar, not Qt's busy indicator, however far it steps.
    window_->setBarPosition(ProgressBarId::Rows, 0);
    window_->setBarMaximum(ProgressBarId::Rows, 0);
    window_->stepBar(ProgressBarId::Rows);
    QCOMPARE(rows.Max(), 0);
    QCOMPARE(rows.Position(), 1);
    // QProgressBar turns into the busy indicator when its minimum and maximum are both 0, so the
    // widget's own maximum must stay above 0 while Max() still reports the 0 that was set.
    QVERIFY(rows.maximum() > rows.minimum());
    QCOMPARE(rows.value(), 0);
    QCOMPARE(window_->pbTablesProcessed->Position(), 0);
}

void TestMainWindow::aStepTellsTheBarOnlyWhenItsDrawnLengthChanges_data() {
    QTest::addColumn<int>("maximum");
    // With a bar 150 pixels wide, a maximum of 7 gives about 21 pixels a step, 149 about one,
    // while 1000 takes about 6.7 steps for a pixel and 1511 about 10.
    QTest::newRow("fewer steps than pixels") << 7;
    QTest::newRow("about as many steps as pixels") << 149;
    QTest::newRow("a few steps per pixel") << 1000;
    QTest::newRow("an uneven number of steps per pixel") << 1511;
    QTest::newRow("a maximum of 0") << 0;
}

// Steps the bar beside a plain QProgressBar that is told every step. After each step both must
// look the same, and the bar under test may have signalled a new value only if the picture
// changed.
void TestMainWindow::aStepTellsTheBarOnlyWhenItsDrawnLengthChanges() {
    QFETCH(int, maximum);
    StepProgressBar& rows = *window_->pbRowsProcessed;
    // What the bar would look like if it were told every step.
    QProgressBar everyStep(window_.get());
    // Both bars need the same size, as their pictures are compared pixel by pixel.
    everyStep.setGeometry(rows.geometry());
    everyStep.setTextVisible(false);
    // For a maximum of 0 the plain bar gets the range 0 to 1 and stays at 0: an empty bar, where a
    // range of 0 to 0 would show the busy indicator.
    everyStep.setRange(0, std::max(1, maximum));
    everyStep.setValue(0);
    everyStep.show();

    window_->setBarPosition(ProgressBarId::Rows, 0);
    window_->setBarMaximum(ProgressBarId::Rows, maximum);
    QSignalSpy told(&rows, &QProgressBar::valueChanged);
    QImage previous = everyStep.grab().toImage();
    // Goes two steps beyond the maximum, where the plain bar is held at its end: the picture no
    // longer changes, so no signal may come either.
    for (int step = 1; step <= maximum + 2; ++step) {
        const qsizetype toldBefore = told.size();
        window_->stepBar(ProgressBarId::Rows);
        everyStep.setValue(std::min(step, maximum));
        const QImage expected = everyStep.grab().toImage();
        const QByteArray where = "at step " + QByteArray::number(step);
        // The comparison works both ways: a signal without a visible change is needless work, and
        // a visible change without a signal would leave the bar behind.
        QVERIFY2((told.size() > toldBefore) == (expected != previous), where);
        QVERIFY2(rows.grab().toImage() == expected, where);
        previous = expected;
    }
    // The count runs on past the end while the drawn value stops there: for a maximum of 7 the
    // position is 9 and the value 7.
    QCOMPARE(rows.Position(), maximum + 2);
    QCOMPARE(rows.value(), maximum);
}

void TestMainWindow::theEndOfATableShowsTheRowsBarWhereItIs() {
    StepProgressBar& rows = *window_->pbRowsProcessed;
    window_->setBarMaximum(ProgressBarId::Tables, 2);
    window_->setBarMaximum(ProgressBarId::Rows, 1000);
    for (int step = 0; step < 3; ++step) window_->stepBar(ProgressBarId::Rows);
    // Three steps of a thousand do not reach the bar's first pixel: the
    // widget saw the first step, which starts the bar, and not the others.
    QCOMPARE(rows.Position(), 3);
    QCOMPARE(rows.value(), 1);
    // A step of the tables bar marks the end of a table and makes the rows widget catch up with
    // its count, here from 1 to 3.
    window_->stepBar(ProgressBarId::Tables);
    QCOMPARE(rows.value(), 3);
    QCOMPARE(window_->pbTablesProcessed->value(), 1);
}

void TestMainWindow::barsAndLabelArePaintedAtPumpsOnly() {
    // Uses up the paint events still waiting from the window's opening, so that the counter starts
    // from none.
    window_->pump();
    PaintCounter counter(
        {window_->lblTableName, window_->pbTablesProcessed, window_->pbRowsProcessed});
    window_->setTableLabel("orders.db");
    window_->setBarMaximum(ProgressBarId::Tables, 1);
    window_->setBarPosition(ProgressBarId::Rows, 0);
    window_->setBarMaximum(ProgressBarId::Rows, 2);
    window_->stepBar(ProgressBarId::Rows);
    window_->stepBar(ProgressBarId::Rows);
    window_->stepBar(ProgressBarId::Tables);
    // The changes above touch all three widgets, yet nothing may be painted until events are
    // handled.
    QCOMPARE(counter.paints, (QMap<QString, int>{}));
    window_->pump();
    // Only the names are compared, not how often each widget was painted. A QMap gives its keys in
    // ascending order, hence the order of this list.
    QCOMPARE(counter.paints.keys(),
             QStringList({"lblTableName", "pbRowsProcessed", "pbTablesProcessed"}));
}

void TestMainWindow::cancellingTheFolderBrowserChangesNothing() {
    ModalDriver driver;
    FolderBrowserSeen seen;
    driver.then(chooseFolder(QString(), &seen));
    // The click returns only after the browser has closed, so its answer had to be queued first.
    QTest::mouseClick(window_->btnExport, Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));

    QCOMPARE(seen.title, QString("Select destination for tab-separated files . . . "));
    QCOMPARE(seen.directory, QDir::homePath());
    QCOMPARE(seen.typed, QString());
    QVERIFY(seen.directoriesOnly);
    QVERIFY(seen.modal);
    QVERIFY2(seen.desktopDialogAllowed, "Qt's own dialog only where the desktop offers none");
    checkIdle();
    // Cancelling must leave no database session open.
    QVERIFY(!session_->Active());
}

void TestMainWindow::aKeyOnTheFocusedButtonStartsARun_data() {
    QTest::addColumn<int>("key");
    // Qt handles these keys differently on a button: Space clicks it when released, while Return
    // and Enter may depend on the button being a default one. Each therefore has its own row.
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void TestMainWindow::aKeyOnTheFocusedButtonStartsARun() {
    QFETCH(int, key);
    ModalDriver driver;
    FolderBrowserSeen seen;
    driver.then(chooseFolder(QString(), &seen));
    QCOMPARE(QApplication::focusWidget(), window_->btnExport);
    QTest::keyClick(window_->btnExport, Qt::Key(key));
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    QCOMPARE(seen.title, QString("Select destination for tab-separated files . . . "));
    checkIdle();
}

void TestMainWindow::addCustomerTables() {
    // The rows hold the awkward cases for a text field: a line feed, a tab, double quotes, a null,
    // an empty string, a negative number and a lone backslash.
    fixture_->addTable("customers.db",
                       {{"Id", "INTEGER"}, {"Name", "VARCHAR(20)"}, {"Note", "MEMO"}},
                       {{std::int64_t{1}, std::string("Ann"), std::string("one\ntwo")},
                        {std::int64_t{2}, std::string("Bob\t\"B\""), std::monostate{}},
                        {std::int64_t{-3}, std::string(), std::string("x\\y")}});
    // A table without rows must still give a file that holds its header line.
    fixture_->addTable("empty.db", {{"Code", "CHAR(4)"}}, {});
    // This table has binary columns only, and no output file is expected for it.
    fixture_->addTable("pictures.db", {{"Picture", "GRAPHIC"}, {"Raw", "BLOB"}},
                       {{FixtureBlob{"\x89PNG"}, FixtureBlob{"raw"}}});
    // No output file is expected for this name either, though the table holds an ordinary row.
    fixture_->addTable("~scratch.db", {{"Id", "INTEGER"}}, {{std::int64_t{9}}});
}

void TestMainWindow::checkCustomerFiles(const std::string& folder) {
    QCOMPARE(entries(folder), QStringList({"customers.txt", "empty.txt"}));
    // Control characters and quotes come out as visible escapes, so a record stays on one line:
    // the tab becomes \x09, a quote \x22, and the single line feed in the memo the pair \x0D\x0A.
    // The backslash in x\y stays as it is. A null and an empty string both give an empty field,
    // and each record ends with CR LF.
    QCOMPARE(contents(folder + "/customers.txt"), QByteArray("Id\tName\tNote\r\n"
                                                             "1\tAnn\tone\\x0D\\x0Atwo\r\n"
                                                             "2\tBob\\x09\\x22B\\x22\t\r\n"
                                                             "-3\t\tx\\y\r\n"));
    QCOMPARE(contents(folder + "/empty.txt"), QByteArray("Code\r\n"));
}

// Looks at the bars' positions but not at their maxima, which keep the values of the last run. A
// check that fails here returns from this helper only: the caller goes on, and the test still
// counts as failed.
void TestMainWindow::checkIdle() {
    QVERIFY(window_->btnExport->isEnabled());
    QCOMPARE(window_->lblTableName->text(), QString());
    QCOMPARE(window_->pbTablesProcessed->Position(), 0);
    QCOMPARE(window_->pbRowsProcessed->Position(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestMainWindow::aRunWritesEveryTableThroughTheWindow() {
    addCustomerTables();
    const std::string folder = fixture_->makeFolder("out");
    ModalDriver driver;
    driver.then(chooseFolder(QString::fromStdString(folder)));
    QTest::mouseClick(window_->btnExport, Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));

    checkCustomerFiles(folder);
    checkIdle();
    // One step per listed table, the skipped one included.
    QCOMPARE(window_->pbTablesProcessed->Max(), 3);
    // The bar keeps the last maximum it was given: 1 fits a table of one row, not customers.db
    // with its 3 or empty.db with none.
    QCOMPARE(window_->pbRowsProcessed->Max(), 1);
    QVERIFY(!session_->Active());
    // The button lost the focus while disabled and has it back.
    QCOMPARE(window_->focusWidget(), window_->btnExport);
}

void TestMainWindow::aFailedRunReturnsTheWindowToIdleAndASecondRunSucceeds() {
    addCustomerTables();
    const std::string taken = fixture_->makeFolder("taken");
    // The upper-case extension checks that the search for existing text files ignores case.
    fixture_->writeFile("taken/Notes.TXT", "mine");
    const std::string folder = fixture_->makeFolder("out");

    ModalDriver driver;
    ErrorBoxSeen seen;
    driver.then(chooseFolder(QString::fromStdString(taken)));
    // The extra call runs before OK is pressed, so it shows that the window is already idle while
    // the error box is still open.
    driver.then(pressOkInErrorBox(&seen, [this] { checkIdle(); }));
    QTest::mouseClick(window_->btnExport, Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    QCOMPARE(seen.text,
             QString("Possible overwrite of existing text files - select a different folder."));
    QCOMPARE(seen.title, shell().title());
    // The refused run added nothing to the folder.
    QCOMPARE(entries(taken), QStringList({"Notes.TXT"}));
    checkIdle();

    // Space on the focused button starts the second run at once.
    driver.then(chooseFolder(QString::fromStdString(folder)));
    QCOMPARE(window_->focusWidget(), window_->btnExport);
    QTest::keyClick(window_->focusWidget(), Qt::Key_Space);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    checkCustomerFiles(folder);
    checkIdle();
}

void TestMainWindow::aCloseRequestWhileIdleEndsTheProgramAtOnce() {
    // The timer fires only once exec() handles events, so the close request comes from inside the
    // event loop, as a user's would.
    QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
    QCOMPARE(Shell::exec(), 0);
    QVERIFY(!window_->isVisible());
}

void TestMainWindow::aCloseRequestDuringARunEndsTheProgramAfterIt_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("a run that completes writes every table first") << false;
    QTest::newRow("a run that fails shows its error first") << true;
}

void TestMainWindow::aCloseRequestDuringARunEndsTheProgramAfterIt() {
    QFETCH(bool, fails);
    addCustomerTables();
    const std::string folder = fixture_->makeFolder("out");
    // One existing text file, even an empty one, is enough to make the run refuse the folder.
    if (fails) fixture_->writeFile("out/old.txt", "");

    ModalDriver driver;
    ErrorBoxSeen seen;
    bool closedDuringRun = false;
    bool visibleAfterClose = false;
    bool closedOnce = false;
    driver.then([&](QWidget& browser) {
        // The close request arrives at the run's first pump.
        QTimer::singleShot(0, window_.get(), [&] {
            if (closedOnce) return;
            closedOnce = true;
            // Noted before the window is closed, to prove that the request really came while the
            // button's handler was still running.
            closedDuringRun = shell().handlerActive();
            window_->close();
            // The second request checks that asking again during a run does not close the window
            // early.
            window_->close();
            visibleAfterClose = window_->isVisible();
        });
        // Makes the ordinary folder step and calls it at once on the browser that is open; the
        // close request is already queued by then.
        chooseFolder(QString::fromStdString(folder))(browser);
    });
    if (fails) driver.then(pressOkInErrorBox(&seen));
    // The click is queued so that the whole run takes place inside exec(), which must then return
    // because of the close request made during the run.
    QTimer::singleShot(0, window_.get(),
                       [this] { QTest::mouseClick(window_->btnExport, Qt::LeftButton); });

    QCOMPARE(Shell::exec(), 0);
    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    QVERIFY(closedDuringRun);
    QVERIFY2(visibleAfterClose, "the window stays while the run goes on");
    if (fails) {
        QVERIFY(seen.shown);
        QCOMPARE(entries(folder), QStringList({"old.txt"}));
    } else {
        checkCustomerFiles(folder);
    }
}

void TestMainWindow::aProtectedTableAsksForItsPasswordUntilItOpens() {
    fixture_->addTable("vault.db", {{"Secret", "VARCHAR(10)"}}, {{std::string("gold")}},
                       "open sesame");
    const std::string folder = fixture_->makeFolder("out");
    SessionDialogs dialogs(window_.get(), window_->lblTableName);
    session_->SetPrompts(&dialogs);

    int prompts = 0;
    // Makes one scripted step for each password. The password is captured by value because the
    // parameter is gone when the step runs later; the counter is captured by reference so that
    // both steps add to the same one.
    auto typePassword = [&prompts](const QString& password) {
        return [&prompts, password](QWidget& modal) {
            ++prompts;
            QCOMPARE(modal.windowTitle(), QString("Enter password"));
            auto* table = modal.findChild<QLabel*>(QStringLiteral("tableLabel"));
            QVERIFY(table != nullptr);
            QCOMPARE(table->text(), QString("Table: vault.db"));
            auto* edit = modal.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
            QVERIFY(edit != nullptr);
            QTest::keyClicks(edit, password);
            QTest::mouseClick(modal.findChild<QPushButton*>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        };
    };
    ModalDriver driver;
    driver.then(chooseFolder(QString::fromStdString(folder)));
    driver.then(typePassword("wrong"));
    driver.then(typePassword("open sesame"));
    QTest::mouseClick(window_->btnExport, Qt::LeftButton);
    // The session holds a pointer to dialogs, a local object. It is taken back before the checks,
    // since a failing check returns at once and would leave the pointer to an object that is gone.
    session_->SetPrompts(nullptr);

    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    // Exactly two prompts: the refused password brings the question back, and the accepted one is
    // not asked for again.
    QCOMPARE(prompts, 2);
    QCOMPARE(contents(folder + "/vault.txt"), QByteArray("Secret\r\ngold\r\n"));
    checkIdle();
}

// An empty error column means that the run succeeds. No error box is scripted then, and one that
// came all the same would be reported by the driver as unexpected.
void TestMainWindow::anAliasWithAUserAsksForTheLogin_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("error");
    QTest::newRow("the right password opens the alias and the run exports") << "letmein"
                                                                            << "okButton"
                                                                            << "";
    QTest::newRow("a wrong password ends the run with the engine's refusal")
        << "letmeout"
        << "okButton"
        << "Login refused: unknown user name or wrong password.\nAlias: UserData.";
    // The closing quote (0x27) lies below the point: no period is added.
    QTest::newRow("a cancelled login ends the run without connecting")
        << "letmein"
        << "cancelButton"
        << "Cannot connect to database 'UserData'";
}

void TestMainWindow::anAliasWithAUserAsksForTheLogin() {
    QFETCH(QString, password);
    QFETCH(QString, button);
    QFETCH(QString, error);
    // A SHA-512 crypt(3) hash of "letmein".
    fixture_->writeConfig(
        "[UserData]\nPATH=" + fixture_->dataFolder() +
        "\nUSER NAME=ann\nPASSWORD HASH=$6$VXtqCdfDy93Q7MOg$4SLQ0zhqmYUSQSF7zbjNIstX"
        "5t39s7HNi9gophyoyuHJcMgtQqkmMIl3zFfs/6fVwTsFJPbTefvci6LiF.pfl/\n");
    fixture_->addTable("staff.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    const std::string folder = fixture_->makeFolder("out");
    SessionDialogs dialogs(window_.get());
    session_->SetPrompts(&dialogs);

    ModalDriver driver;
    ErrorBoxSeen seen;
    QString title;
    driver.then(chooseFolder(QString::fromStdString(folder)));
    // The row names the button to press. The password is typed in the cancelled row as well, so
    // only the button decides that outcome.
    driver.then([&](QWidget& login) {
        title = login.windowTitle();
        QTest::keyClicks(login.findChild<QLineEdit*>(QStringLiteral("passwordEdit")), password);
        QTest::mouseClick(login.findChild<QPushButton*>(button), Qt::LeftButton);
    });
    if (!error.isEmpty()) driver.then(pressOkInErrorBox(&seen));
    QTest::mouseClick(window_->btnExport, Qt::LeftButton);
    session_->SetPrompts(nullptr);

    QVERIFY2(driver.finished(), qPrintable(driver.unexpected().join(", ")));
    QCOMPARE(title, QString("Database Login"));
    // Without an error box the noted text stays empty, which equals the empty error of the
    // successful row.
    QCOMPARE(seen.text, error);
    QCOMPARE(contents(folder + "/staff.txt"),
             error.isEmpty() ? QByteArray("Name\r\nAnn\r\n") : QByteArray("<missing>"));
    checkIdle();
    QVERIFY(!session_->Active());
}

int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    // A Shell is made here by hand, where QTEST_MAIN would make a plain application object that
    // shell() could not use. It must exist before the first widget and outlive the tests.
    Shell shell(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
