/*
 * Runs Qt Test cases against the live Shell that main creates, which the slots reach by casting
 * qApp. The title cases call a free function; the error cases make the shell open real modal
 * boxes, so a ModalDriver is told beforehand how to answer them, and what it saw lands in
 * ErrorBoxSeen records that are compared afterwards. ThrowingObject supplies failures by throwing
 * from its event handler. The cases share one application object, so cursor changes and quit
 * requests act on state that outlives a single case.
 */
#include <QPushButton>
#include <QtTest>

#include "ApplicationTitle.h"
#include "ErrorDisplay.h"
#include "Exceptions.h"
#include "ModalDriver.h"
#include "Shell.h"

// The application object: its title, the guard around event handling, the
// error box and the wait cursor.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void applicationTitle_data();
    void applicationTitle();
    void errorBox_data();
    void errorBox();
    void anExceptionEscapingAnEventHandlerIsShownAndHandlingGoesOn();
    void errorsRaisedWhileTheBoxIsOpenAreShownInTurnBeforeTheProgramEnds_data();
    void errorsRaisedWhileTheBoxIsOpenAreShownInTurnBeforeTheProgramEnds();
    void theWaitCursorIsOneLevelAndEndsAsTheDefault();
};

void TestShell::applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("the program's own name is lowered after its first letter")
        << "/usr/local/bin/VornToTabbedText"
        << "Vorntotabbedtext";
    // The folder x.y holds a point too, so the folder part has to go before the cut.
    // EXPORT.TAB.EXE is then cut at its first point to EXPORT, and lowering the letters after the
    // first gives Export.
    QTest::newRow("a name is cut before its first point, not its last") << "/opt/x.y/EXPORT.TAB.EXE"
                                                                        << "Export";
    QTest::newRow("a name with one extension loses it") << "/opt/EXPORT.TAB"
                                                        << "Export";
    QTest::newRow("a name without a point is taken whole") << "/bin/MyTOOL"
                                                           << "Mytool";
    QTest::newRow("the first letter keeps its lower case") << "/bin/vORN"
                                                           << "vorn";
    QTest::newRow("a path without a slash is the name itself") << "Tool.bin"
                                                               << "Tool";
    // The first point is the first character of the name, so nothing stands before it and the
    // title is empty rather than "hidden".
    QTest::newRow("a name beginning with a point gives an empty title") << "/bin/.hidden"
                                                                        << "";
}

void TestShell::applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

void TestShell::errorBox_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the overwrite message gets a period after its last letter")
        << QByteArray("Possible overwrite of existing text files - select a different folder")
        << "Possible overwrite of existing text files - select a different folder.";
    QTest::newRow("a message ending in a digit gets a period")
        << QByteArray("I/O error 28") << "I/O error 28.";
    // The rows follow the code of the last character compared with the period's own, 0x2E. The
    // question mark is 0x3F and the slash 0x2F, so both get a period; the hyphen 0x2D, the comma
    // 0x2C and the blank 0x20 lie below it and get none.
    QTest::newRow("a message ending in a question mark gets a period")
        << QByteArray("Why?") << "Why?.";
    QTest::newRow("a message ending in a colon gets a period") << QByteArray("Table:") << "Table:.";
    QTest::newRow("a message ending in a slash gets a period") << QByteArray("/data/") << "/data/.";
    QTest::newRow("a message ending in a non-ASCII letter gets a period")
        << QByteArray("Tabelle f\xc3\xbc") << QString::fromUtf8("Tabelle f\xc3\xbc.");
    QTest::newRow("a message that ends in a period keeps its one period")
        << QByteArray("Table does not exist.") << "Table does not exist.";
    QTest::newRow("a message ending in an exclamation mark stays as it is")
        << QByteArray("Stop!") << "Stop!";
    QTest::newRow("a message ending in a parenthesis stays as it is")
        << QByteArray("failed (twice)") << "failed (twice)";
    QTest::newRow("a message ending in a hyphen stays as it is") << QByteArray("half-") << "half-";
    QTest::newRow("a message ending in a comma stays as it is") << QByteArray("a, b,") << "a, b,";
    QTest::newRow("a message ending in a blank stays as it is")
        << QByteArray("trailing ") << "trailing ";
    QTest::newRow("an empty message stays empty") << QByteArray() << "";
    QTest::newRow("markup in a message is shown as it is")
        << QByteArray("<b>orders</b>.db") << "<b>orders</b>.db.";
}

void TestShell::errorBox() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    auto* shell = static_cast<Shell*>(qApp);
    QWidget grabbing;
    grabbing.show();
    // A live grab is needed first: the last check, that the mouse was not grabbed when the box
    // opened, would prove nothing if no widget had held the mouse before.
    grabbing.grabMouse();
    QCOMPARE(QWidget::mouseGrabber(), &grabbing);

    ModalDriver driver;
    ErrorBoxSeen seen;
    // Queued before the handler runs, because runHandler does not return until the modal box is
    // closed, and by then it is too late to say who presses OK.
    driver.then(pressOkInErrorBox(&seen));
    shell->runHandler([&] { throw Exception(message.toStdString()); });

    QVERIFY(driver.finished());
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, shown);
    QCOMPARE(seen.title, shell->title());
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttonCount, 1);
    QVERIFY(seen.applicationModal);
    QVERIFY2(!seen.mouseGrabbed, "the mouse grab is released before the box opens");
}

// Throws from its handling of every user event, as a faulty handler would.
class ThrowingObject : public QObject {
public:
    explicit ThrowingObject(std::string message = "Invalid filename")
        : message_(std::move(message)) {}
    bool event(QEvent* event) override {
        // Other event types keep QObject's handling, so the object fails only when a test sends or
        // posts it a user event.
        if (event->type() == QEvent::User) throw EInOutError(3, message_);
        return QObject::event(event);
    }

private:
    std::string message_;
};

void TestShell::anExceptionEscapingAnEventHandlerIsShownAndHandlingGoesOn() {
    ThrowingObject thrower;
    ModalDriver driver;
    ErrorBoxSeen seen;
    driver.then(pressOkInErrorBox(&seen));
    QEvent event(QEvent::User);
    // sendEvent delivers directly, so the box has been opened and answered by the time it returns.
    // The true result shows that the exception did not travel out through sendEvent and that the
    // event counts as handled.
    QVERIFY(QCoreApplication::sendEvent(&thrower, &event));
    QVERIFY(driver.finished());
    QCOMPARE(seen.text, QString("Invalid filename."));

    // The loop goes on: a later event is handled normally.
    QPushButton button;
    int clicks = 0;
    connect(&button, &QPushButton::clicked, this, [&] { ++clicks; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TestShell::errorsRaisedWhileTheBoxIsOpenAreShownInTurnBeforeTheProgramEnds_data() {
    QTest::addColumn<QStringList>("raisedWhileOpen");
    QTest::addColumn<bool>("quitFirst");
    QTest::newRow("a second error, then a quit request") << QStringList({"Second"}) << false;
    QTest::newRow("a quit request, then two more errors, shown in the order raised")
        << QStringList({"Second", "Third"}) << true;
}

void TestShell::errorsRaisedWhileTheBoxIsOpenAreShownInTurnBeforeTheProgramEnds() {
    QFETCH(QStringList, raisedWhileOpen);
    QFETCH(bool, quitFirst);
    auto* shell = static_cast<Shell*>(qApp);
    ThrowingObject first("First");
    std::vector<std::unique_ptr<ThrowingObject>> later;
    for (const QString& message : raisedWhileOpen)
        later.push_back(std::make_unique<ThrowingObject>(message.toStdString()));

    // While the first box is open, events it handles raise more errors and
    // the program is asked to end.
    const auto raiseAndQuit = [&] {
        if (quitFirst) shell->requestQuit();
        for (const auto& thrower : later) {
            // This event can live on the stack because sendEvent delivers it before returning and
            // takes no ownership. The one posted to the first thrower is on the heap because the
            // event queue deletes it.
            QEvent event(QEvent::User);
            QCoreApplication::sendEvent(thrower.get(), &event);
        }
        if (!quitFirst) shell->requestQuit();
    };
    ModalDriver driver;
    // Given its full size at once: the driver's steps keep pointers to the elements, and growing
    // the vector later would leave them dangling. Two later errors make three records.
    std::vector<ErrorBoxSeen> seen(1 + later.size());
    driver.then(pressOkInErrorBox(&seen[0], raiseAndQuit));
    for (std::size_t i = 1; i < seen.size(); ++i) driver.then(pressOkInErrorBox(&seen[i]));
    QCoreApplication::postEvent(&first, new QEvent(QEvent::User));

    // The posted event is handled inside this loop. The quit request made while the first box is
    // open must not end the loop before the waiting errors have been shown, or the driver is left
    // with unused steps.
    QCOMPARE(Shell::exec(), 0);
    QVERIFY2(driver.finished(), "every error is shown before the program ends");
    QStringList shown;
    for (const ErrorBoxSeen& box : seen) shown << box.text;
    QStringList expected{"First."};
    for (const QString& message : raisedWhileOpen) expected << message + '.';
    QCOMPARE(shown, expected);
}

void TestShell::theWaitCursorIsOneLevelAndEndsAsTheDefault() {
    auto* shell = static_cast<Shell*>(qApp);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    shell->setBusyCursor(true);
    shell->setBusyCursor(true);
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // One false call undoes two true calls. Had the second true call pushed another level onto
    // Qt's cursor stack, a wait cursor would still be set here.
    shell->setBusyCursor(false);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // Back to the default even over a cursor that somebody else set.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    shell->setBusyCursor(true);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    shell->setBusyCursor(false);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// The Shell comes first because it is the application object that the widgets and qApp in the
// tests need.
int main(int argc, char** argv) {
    Shell shell(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestShell.moc"
