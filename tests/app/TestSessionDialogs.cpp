/*
 * Opens each dialog through the call a session would use and answers it from a step registered
 * beforehand with a ModalDriver. The call returns only when the dialog is done, so the step copies
 * what it sees into local variables and the test compares them afterwards. The login tests look at
 * what is handed back to the caller; the prompt tests look at the session's password list, which
 * the buttons change while the dialog is still open.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include "ModalDriver.h"
#include "SessionDialogs.h"
#include "Shell.h"
#include "datalayer/EngineSession.h"
#include "reader/ReaderEntry.h"

using Passwords = std::vector<std::string>;

// The login dialog and the password prompt, driven through their buttons.
class TestSessionDialogs : public QObject {
    Q_OBJECT
private slots:
    void loginDialog_data();
    void loginDialog();
    void passwordPromptChangesTheSessionsPasswords();
    void cancellingThePasswordPromptKeepsWhatWasAdded();
};

namespace {

// Copies the views into strings, so a list taken in the middle of a dialog keeps its contents when
// the session's passwords change or are removed later.
Passwords held(const TSession& session) {
    Passwords list;
    for (std::string_view password : session.Passwords()) list.emplace_back(password);
    return list;
}

QString labelTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    return texts.join(" | ");
}

// The echo mode says only that the text is masked. The character drawn comes from the widget's
// style, so that is what has to be asked.
QChar maskCharacter(QLineEdit& edit) {
    return QChar(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit));
}

// A missing child ends the program with its name in the message, since a helper that returns a
// reference has no null to give back.
template <typename T>
T& child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no child %s", name);
    return *found;
}

void click(QWidget& parent, const char* button) {
    QTest::mouseClick(&child<QPushButton>(parent, button), Qt::LeftButton);
}

}  // namespace

// The long row types 40 digits. The field takes 31 of them: three full runs of ten and one more 0.
// After Cancel the caller's user name is still "ann" and the password still empty.
void TestSessionDialogs::loginDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::newRow("OK hands over the filled-in user name and the password typed")
        << "letmein"
        << "okButton" << true << "ann"
        << "letmein";
    QTest::newRow("a password is cut at 31 characters")
        << "0123456789012345678901234567890123456789"
        << "okButton" << true << "ann"
        << "0123456789012345678901234567890";
    QTest::newRow("Cancel leaves both names as they were") << "letmein"
                                                           << "cancelButton" << false << "ann"
                                                           << "";
}

void TestSessionDialogs::loginDialog() {
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(bool, answered);
    QFETCH(QString, userName);
    QFETCH(QString, password);

    ModalDriver driver;
    QString title, labels, shownUserName;
    int userNameLimit = 0, passwordLimit = 0;
    QChar mask;
    // The starting text is one the dialog would not give. Finding the edit empty at the end
    // therefore proves that the step ran and read it, which an empty start could not.
    QString okText, cancelText, leftInEdit = "not looked at";
    driver.then([&](QWidget& dialog) {
        title = dialog.windowTitle();
        labels = labelTexts(dialog);
        auto& userNameEdit = child<QLineEdit>(dialog, "userNameEdit");
        auto& passwordEdit = child<QLineEdit>(dialog, "passwordEdit");
        shownUserName = userNameEdit.text();
        userNameLimit = userNameEdit.maxLength();
        passwordLimit = passwordEdit.maxLength();
        // The mask stays a null character unless the edit is in password mode, so the one
        // comparison with '*' checks both the mode and the character.
        mask =
            passwordEdit.echoMode() == QLineEdit::Password ? maskCharacter(passwordEdit) : QChar();
        okText = child<QPushButton>(dialog, "okButton").text();
        cancelText = child<QPushButton>(dialog, "cancelButton").text();
        QTest::keyClicks(&passwordEdit, typed);
        click(dialog, button.toLatin1().constData());
        // Read after the click that ends the dialog: the password typed must be gone from the
        // widget after OK as well as after Cancel.
        leftInEdit = passwordEdit.text();
    });

    SessionDialogs dialogs;
    std::string user = "ann";
    Secret secret;
    QCOMPARE(dialogs.askLogin("UserData", user, secret), answered);
    QVERIFY(driver.finished());
    QCOMPARE(title, QString("Database Login"));
    QCOMPARE(labels, QString("Database: | UserData | &User Name: | &Password:"));
    QCOMPARE(shownUserName, QString("ann"));
    QCOMPARE(userNameLimit, 31);
    QCOMPARE(passwordLimit, 31);
    QCOMPARE(mask, QChar('*'));
    QCOMPARE(okText, QString("&OK"));
    QCOMPARE(cancelText, QString("Cancel"));
    QCOMPARE(QString::fromStdString(user), userName);
    // Built from pointer and size, so that the comparison does not depend on a terminating zero in
    // the secret.
    QCOMPARE(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())), password);
    QCOMPARE(leftInEdit, QString());
}

// Uses every button of the prompt in a single visit, noting the session's list after each one:
// "old" is there from the start, adding gives "old" and "first", removing "old" leaves "first",
// removing all leaves none, and OK adds the "last" still in the edit.
void TestSessionDialogs::passwordPromptChangesTheSessionsPasswords() {
    EngineSession session;
    session.AddPassword("old");
    Passwords afterAdd, afterRemove, afterRemoveAll;
    // Each flag starts as the opposite of what is expected, so a step that never ran cannot pass.
    bool okAtFirst = true, okAfterAdd = false, editEmptiedByAdd = false;
    QString title, group, texts, leftInEdit = "not looked at";
    int limit = 0;
    QChar mask;

    ModalDriver driver;
    driver.then([&](QWidget& dialog) {
        title = dialog.windowTitle();
        group = child<QGroupBox>(dialog, "").title();
        auto& edit = child<QLineEdit>(dialog, "passwordEdit");
        limit = edit.maxLength();
        mask = edit.echoMode() == QLineEdit::Password ? maskCharacter(edit) : QChar();
        for (const char* name :
             {"addButton", "removeButton", "removeAllButton", "okButton", "cancelButton"})
            texts += child<QPushButton>(dialog, name).text() + " ";
        auto& ok = child<QPushButton>(dialog, "okButton");
        okAtFirst = ok.isEnabled();

        QTest::keyClicks(&edit, "first");
        click(dialog, "addButton");
        afterAdd = held(session);
        editEmptiedByAdd = edit.text().isEmpty();
        okAfterAdd = ok.isEnabled();

        QTest::keyClicks(&edit, "old");
        click(dialog, "removeButton");
        afterRemove = held(session);
        // Empties the edit so that "last" is not typed behind text left over from the removal.
        edit.clear();

        click(dialog, "removeAllButton");
        afterRemoveAll = held(session);

        QTest::keyClicks(&edit, "last");
        click(dialog, "okButton");
        leftInEdit = edit.text();
    });

    SessionDialogs dialogs;
    QVERIFY(dialogs.askPassword(session));
    QVERIFY(driver.finished());
    QCOMPARE(title, QString("Enter password"));
    QCOMPARE(group, QString("Password"));
    QCOMPARE(texts, QString("&Add &Remove Re&move all &OK Cancel "));
    QCOMPARE(limit, 31);
    QCOMPARE(mask, QChar('*'));
    QVERIFY2(!okAtFirst, "OK waits for a password");
    QCOMPARE(afterAdd, Passwords({"old", "first"}));
    QVERIFY(editEmptiedByAdd);
    QVERIFY2(okAfterAdd, "a password added enables OK");
    QCOMPARE(afterRemove, Passwords({"first"}));
    QCOMPARE(afterRemoveAll, Passwords());
    QCOMPARE(held(session), Passwords({"last"}));
    QCOMPARE(leftInEdit, QString());
}

// Add takes effect in the session at once, and Cancel does not take it back. Cancel drops only the
// text typed but not added, and it makes the call return false.
void TestSessionDialogs::cancellingThePasswordPromptKeepsWhatWasAdded() {
    EngineSession session;
    ModalDriver driver;
    QString leftInEdit = "not looked at";
    driver.then([&](QWidget& dialog) {
        auto& edit = child<QLineEdit>(dialog, "passwordEdit");
        QTest::keyClicks(&edit, "kept");
        click(dialog, "addButton");
        QTest::keyClicks(&edit, "typed only");
        click(dialog, "cancelButton");
        leftInEdit = edit.text();
    });
    SessionDialogs dialogs;
    QVERIFY(!dialogs.askPassword(session));
    QVERIFY(driver.finished());
    QCOMPARE(held(session), Passwords({"kept"}));
    QCOMPARE(leftInEdit, QString());
}

int main(int argc, char** argv) {
    // Started as the table reader, this process serves as the reader and ends here.
    serveIfStartedAsTableReader(argc, argv);
    // Widgets need an application object, so the Shell comes before the tests that open dialogs.
    Shell shell(argc, argv);
    TestSessionDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSessionDialogs.moc"
