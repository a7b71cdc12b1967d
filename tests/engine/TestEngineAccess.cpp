/*
 * Runs sessions and tables against files written by TableFixture and checks when a login or table
 * password is asked for, how often, and what error a refusal gives. ScriptedPrompts plays the
 * user: its answers must be queued before the session needs them, and its counters show how many
 * were asked for. outcomeOf turns success or a database error into text, so that one data column
 * can hold either. Where secrets are counted, the WipeCheckingResource is created before the
 * session and outlives it. StandardErrorCapture diverts the process's standard error for as long
 * as one test needs it.
 */
#include <crypt.h>
#include <unistd.h>

#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <deque>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "WipeCheckingResource.h"
#include "datalayer/EngineSession.h"

namespace {

// Answers the session's prompts from a script and counts the questions.
class ScriptedPrompts : public SessionPrompts {
public:
    // One reply of the user, used for both kinds of prompt. With ok false the prompt counts as
    // cancelled, whatever the other members hold.
    struct Answer {
        bool ok;
        std::string userName;  // login only
        std::string password;
    };

    // Records what the session offered before overwriting it with the scripted reply. The reply is
    // filled in even when it is a cancel, so a test can show that right credentials do not count
    // then. With no reply left the prompt is cancelled, so an unexpected question ends instead of
    // repeating for ever.
    bool askLogin(const std::string& databaseName, std::string& userName,
                  Secret& password) override {
        ++loginCalls;
        askedDatabase = databaseName;
        offeredUserName = userName;
        offeredPassword = std::string_view(password);
        if (logins.empty()) return false;
        Answer answer = logins.front();
        logins.pop_front();
        userName = answer.userName;
        password.assign(answer.password);
        return answer.ok;
    }

    // The password travels through AddPassword, not through a result: returning true only tells
    // the session that it has a new one to try.
    bool askPassword(TSession& session) override {
        ++passwordCalls;
        if (passwords.empty()) return false;
        Answer answer = passwords.front();
        passwords.pop_front();
        if (answer.ok) session.AddPassword(answer.password);
        return answer.ok;
    }

    std::deque<Answer> logins;
    std::deque<Answer> passwords;
    int loginCalls = 0;
    int passwordCalls = 0;
    std::string askedDatabase;
    std::string offeredUserName;
    std::string offeredPassword;
};

// The hash of password by the method whose prefix is given ("$y$", "$1$" …);
// "" for the DES method, which has no prefix.
std::string hashOf(const std::string& password, const char* prefix = "$y$") {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null prefix lets the library choose its default method, and null random bytes let it draw
    // the salt itself. For DES this setting is made but not used: the two-character salt "ab"
    // below selects that method.
    if (!crypt_gensalt_rn(*prefix ? prefix : nullptr, 0, nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("no salt");
    crypt_data data{};
    const char* hash = crypt_rn(password.c_str(), *prefix ? setting : "ab", &data, sizeof data);
    // Failure can show as a null pointer or as a string that begins with an asterisk, so both are
    // checked.
    if (!hash || hash[0] == '*') throw std::runtime_error("no hash");
    // The hash lies inside data, so it is copied into the returned string before data goes out of
    // scope.
    return hash;
}

// The outcome of an action: "ok", or the class and message of its error.
QByteArray outcomeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDBEngineError& error) {
        return "EDBEngineError: " + QByteArray::fromStdString(error.Message());
    } catch (const EDatabaseError& error) {
        return "EDatabaseError: " + QByteArray::fromStdString(error.Message());
    }
    return "ok";
}

const std::vector<FixtureColumn> kColumns = {{"Name", "VARCHAR(10)"}};

// Leaves the table closed again, so that each call is a fresh open; the tests that count prompts
// depend on this. The name is copied out before the table closes.
std::string firstName(TTable& table) {
    table.SetActive(true);
    std::string name(table.Fields(0).AsBytes());
    table.SetActive(false);
    return name;
}

// Everything this process writes to its standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        if (!file_.open()) throw std::runtime_error("cannot make a temporary file");
        // Text still buffered from before belongs to the real standard error, so it is flushed
        // before the descriptor changes.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ < 0 || ::dup2(file_.handle(), STDERR_FILENO) < 0)
            throw std::runtime_error("cannot redirect standard error");
    }
    // Covers a test that leaves early, by an exception for instance: later messages then still
    // reach the real standard error.
    ~StandardErrorCapture() { restore(); }
    // A copy would hold the same saved descriptor and close it a second time.
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Puts standard error back and gives what was written to it.
    QByteArray finish() {
        restore();
        // The redirected descriptor shares its file position with file_, so writing has left it at
        // the end; reading starts from the beginning.
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        // Makes a second call harmless: the destructor calls this again after finish.
        if (saved_ < 0) return;
        // Must come while the descriptor still leads to the file, or buffered text would miss the
        // capture and land on the real standard error.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    // The duplicate of the real standard error, or -1 while there is nothing to put back.
    int saved_ = -1;
};

}  // namespace

// Lets the enum be the type of a test data column. It has to stand outside any namespace.
Q_DECLARE_METATYPE(FixtureCipher)

class TestEngineAccess : public QObject {
    Q_OBJECT
private slots:
    void login_data();
    void login();
    void loginIsAskedOncePerSession();
    void encryptedTable_data();
    void encryptedTable();
    void encryptedTableOfEachStoredFormatOpensWithoutTheLibrarySpeaking_data();
    void encryptedTableOfEachStoredFormatOpensWithoutTheLibrarySpeaking();
    void heldPasswordServesEveryTableAndIsForgottenWhenTheSessionStops();
    void heldPasswordsStayPutAndAreWipedWhenDropped();
};

void TestEngineAccess::login_data() {
    // <dir> is the data folder, <hash> the hash of "open sesame", <hash PREFIX>
    // its hash by the method of that prefix (DES for none).
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<int>("loginCalls");
    // Every refusal gives this same text, so the message does not tell whether the user name, the
    // password or the stored hash was the cause.
    const QByteArray refused =
        "EDBEngineError: Login refused: unknown user name or wrong password.\nAlias: UserData";

    QTest::newRow("an alias without a user name asks no login") << "[UserData]\nPATH=<dir>\n"
                                                                << true << ""
                                                                << "" << QByteArray("ok") << 0;
    QTest::newRow("the right user name and password log in")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash>\n"
        << true << "ann"
        << "open sesame" << QByteArray("ok") << 1;
    QTest::newRow("a wrong password is refused")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash>\n"
        << true << "ann"
        << "open sesame!" << refused << 1;
    QTest::newRow("another user name is refused")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash>\n"
        << true << "bob"
        << "open sesame" << refused << 1;
    // Name and password are right here, so only the cancel can explain the failure. It gives a
    // plain database error, not an engine error.
    QTest::newRow("a cancelled login cannot connect")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash>\n"
        << false << "ann"
        << "open sesame" << QByteArray("EDatabaseError: Cannot connect to database 'UserData'")
        << 1;
    QTest::newRow("a user name without a password hash refuses every login")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\n"
        << true << "ann"
        << "" << refused << 1;
    // The password typed equals the stored text, so a bare comparison of the two would let it in.
    QTest::newRow("an unusable password hash refuses every login")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=*\n"
        << true << "ann"
        << "*" << refused << 1;
    // "DES" serves only as the row's label. Its prefix is empty, so the config gets "<hash >",
    // which login() reads as a request for the method without a prefix.
    for (const char* method : {"DES", "_", "$1$", "$3$", "$5$", "$md5"}) {
        QTest::addRow("a legacy %s hash refuses even its own password", method)
            << QString("[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash %1>\n")
                   .arg(method == std::string("DES") ? "" : method)
            << true << "ann"
            << "open sesame" << refused << 1;
    }
    for (const char* method : {"$6$", "$2b$", "$7$", "$gy$"}) {
        QTest::addRow("a %s hash logs in", method)
            << QString("[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash %1>\n")
                   .arg(method)
            << true << "ann"
            << "open sesame" << QByteArray("ok") << 1;
    }
    // The number added in each row is the line of the config at fault, counted from 1 with the
    // section heading: 4 for the indented user name, 5 for the repeated one. The repeat is written
    // in another letter case and still counts as the same key. Both fail before any login is
    // asked.
    const QByteArray malformed =
        "EDBEngineError: An error occurred while attempting to initialize the database engine "
        "(error $0102)\nLine: ";
    QTest::newRow("an indented user name is no part of the hash above: no login-free alias")
        << "[UserData]\nPATH=<dir>\nPASSWORD HASH=<hash>\n    USER NAME=ann\n"
        << true << "ann"
        << "open sesame" << malformed + "4" << 0;
    QTest::newRow("a second user name does not replace the first")
        << "[UserData]\nPATH=<dir>\nUSER NAME=ann\nPASSWORD HASH=<hash>\nUser Name=bob\n"
        << true << "bob"
        << "open sesame" << malformed + "5" << 0;
}

void TestEngineAccess::login() {
    QFETCH(QString, config);
    QFETCH(bool, ok);
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QByteArray, outcome);
    QFETCH(int, loginCalls);
    TableFixture fixture;
    fixture.addTable("a.db", kColumns, {});
    config.replace("<dir>", QString::fromStdString(fixture.dataFolder()));
    config.replace("<hash>", QString::fromStdString(hashOf("open sesame")));
    // The space in the pattern sets this placeholder apart from the plain "<hash>" replaced above.
    // From "<hash $6$>" it captures "$6$".
    static const QRegularExpression methodHash("<hash ([^>]*)>");
    const QRegularExpressionMatch match = methodHash.match(config);
    if (match.hasMatch())
        config.replace(match.captured(0),
                       QString::fromStdString(hashOf("open sesame", match.captured(1).toLatin1())));
    fixture.writeConfig(config.toStdString());

    WipeCheckingResource secrets;
    ScriptedPrompts prompts;
    // Queued even for rows that expect no login, so that loginCalls shows whether the session
    // asked, not whether an answer was there.
    prompts.logins.push_back({ok, userName.toStdString(), password.toStdString()});
    EngineSession session;
    session.SetPrompts(&prompts);
    std::vector<std::string> list;
    // Listing the tables is enough to make the session connect, so no table needs to be opened.
    QCOMPARE(outcomeOf([&] { session.GetTableNames("UserData", "*.db", true, false, list); }),
             outcome);
    QCOMPARE(prompts.loginCalls, loginCalls);
    // The password typed is wiped once checked, whatever the outcome.
    QCOMPARE(secrets.allocated, loginCalls > 0 && !password.isEmpty() ? 1 : 0);
    QCOMPARE(secrets.released, secrets.allocated);
    QCOMPARE(secrets.releasedUnwiped, 0);
    if (loginCalls > 0) {
        QCOMPARE(prompts.askedDatabase, std::string("UserData"));
        // The prompt starts with the user name from the config, also in the row where "bob" is
        // then typed, and with no password.
        QCOMPARE(prompts.offeredUserName, std::string("ann"));
        QCOMPARE(prompts.offeredPassword, std::string());
    }
    if (outcome == "ok") QCOMPARE(list, std::vector<std::string>{"a.db"});
}

void TestEngineAccess::loginIsAskedOncePerSession() {
    TableFixture fixture;
    fixture.addTable("a.db", kColumns, {{std::string("Ann")}});
    // The section is "userdata" while the session is asked for "UserData": alias names match in
    // any letter case.
    fixture.writeConfig("[userdata]\nPATH=" + fixture.dataFolder() +
                        "\nUSER NAME=ann\nPASSWORD HASH=" + hashOf("pw") + "\n");
    ScriptedPrompts prompts;
    // Two answers for the two logins expected; a third question would be cancelled and fail the
    // test.
    prompts.logins = {{true, "ann", "pw"}, {true, "ann", "pw"}};
    EngineSession session;
    session.SetPrompts(&prompts);

    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("a.db");
    table->UpdateFieldDefs();
    QCOMPARE(firstName(*table), std::string("Ann"));
    QCOMPARE(prompts.loginCalls, 1);

    // A new session asks again.
    session.SetActive(false);
    // The table object is still usable after the session has stopped. Opening it connects again,
    // which takes the second answer.
    QCOMPARE(firstName(*table), std::string("Ann"));
    QCOMPARE(prompts.loginCalls, 2);
}

void TestEngineAccess::encryptedTable_data() {
    QTest::addColumn<QStringList>("held");     // passwords the session holds beforehand
    QTest::addColumn<QStringList>("answers");  // each prompt's answer; "" cancels
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<int>("prompts");
    // Ends at the label because the fixture's folder is known only when the test runs;
    // encryptedTable() adds the path.
    const QByteArray noRights =
        "EDBEngineError: Insufficient rights to open the table: password required.\nTable: ";

    // The password that does not fit comes first, so the row also shows that one failure does not
    // end the search through those held.
    QTest::newRow("a held password opens the table without a prompt")
        << QStringList{"other", "s3cret"} << QStringList{} << QByteArray("ok") << 0;
    QTest::newRow("the prompt's password opens the table")
        << QStringList{} << QStringList{"s3cret"} << QByteArray("ok") << 1;
    QTest::newRow("a wrong password brings the prompt back until the right one")
        << QStringList{} << QStringList{"wrong", "s3cre", "s3cret"} << QByteArray("ok") << 3;
    QTest::newRow("a cancelled prompt leaves insufficient rights")
        << QStringList{} << QStringList{""} << noRights << 1;
    // The held password fails without a question. The prompt then comes twice, once for "wrong"
    // and once for the cancel, so 2 is expected.
    QTest::newRow("a cancel after a wrong password leaves insufficient rights")
        << QStringList{"held wrong"} << QStringList{"wrong", ""} << noRights << 2;
}

void TestEngineAccess::encryptedTable() {
    QFETCH(QStringList, held);
    QFETCH(QStringList, answers);
    QFETCH(QByteArray, outcome);
    QFETCH(int, prompts);
    TableFixture fixture;
    fixture.addTable("secret.db", kColumns, {{std::string("Hidden")}}, "s3cret");
    if (outcome != "ok") outcome += QByteArray::fromStdString(fixture.dataFolder() + "/secret.db");

    ScriptedPrompts script;
    // An empty answer becomes a reply with ok false, that is, a cancel.
    for (const QString& answer : answers)
        script.passwords.push_back({!answer.isEmpty(), "", answer.toStdString()});
    EngineSession session;
    session.SetPrompts(&script);
    for (const QString& password : held) session.AddPassword(password.toStdString());
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("secret.db");
    // Reading the definitions already needs the key, so all the prompting happens here.
    QCOMPARE(outcomeOf([&] { table->UpdateFieldDefs(); }), outcome);
    QCOMPARE(script.passwordCalls, prompts);
    if (outcome == "ok") {
        QCOMPARE(firstName(*table), std::string("Hidden"));
        // Opening the table for its records uses the password the session now holds, so the count
        // has not moved.
        QCOMPARE(script.passwordCalls, prompts);
    }
}

void TestEngineAccess::encryptedTableOfEachStoredFormatOpensWithoutTheLibrarySpeaking_data() {
    QTest::addColumn<FixtureCipher>("format");
    QTest::newRow("written with SQLCipher 3's defaults") << FixtureCipher::Version3;
    QTest::newRow("written with SQLCipher 4's defaults") << FixtureCipher::Version4;
}

void TestEngineAccess::encryptedTableOfEachStoredFormatOpensWithoutTheLibrarySpeaking() {
    QFETCH(FixtureCipher, format);
    // The format can be missing from the library this test was built with; the row is then
    // skipped, not failed.
    if (!TableFixture::canWrite(format))
        QSKIP("this build's encryption library neither writes nor reads that format");
    TableFixture fixture;
    fixture.addTable("secret.db", kColumns, {{std::string("Hidden")}}, {"s3cret", format});
    EngineSession session;
    // A wrong key fails the library's check of the first page, which it
    // would report on standard error.
    session.AddPassword("wrong");
    session.AddPassword("s3cret");
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("secret.db");

    // Begins only after the fixture and the session are set up, so what they may print is not
    // counted.
    StandardErrorCapture standardError;
    table->UpdateFieldDefs();
    const std::string name = firstName(*table);
    // Standard error is put back here, before the name is compared.
    QCOMPARE(standardError.finish(), QByteArray());
    QCOMPARE(name, std::string("Hidden"));
}

void TestEngineAccess::heldPasswordServesEveryTableAndIsForgottenWhenTheSessionStops() {
    TableFixture fixture;
    fixture.addTable("one.db", kColumns, {{std::string("One")}}, "shared");
    fixture.addTable("two.db", kColumns, {{std::string("Two")}}, "shared");
    fixture.addTable("plain.db", kColumns, {{std::string("Plain")}});
    ScriptedPrompts script;
    // One answer for each of the two runs of the session.
    script.passwords = {{true, "", "shared"}, {true, "", "shared"}};
    EngineSession session;
    session.SetPrompts(&script);
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    for (const char* name : {"one.db", "two.db", "plain.db"}) {
        table->SetTableName(name);
        table->UpdateFieldDefs();
        firstName(*table);
    }
    // Only "one.db" asks. "two.db" opens with the password given for it, and "plain.db" needs
    // none.
    QCOMPARE(script.passwordCalls, 1);

    session.SetActive(false);
    // Stopping drops the held passwords, so opening "one.db" again has to ask and the count goes
    // from 1 to 2.
    QVERIFY(session.Passwords().empty());
    table->SetTableName("one.db");
    QCOMPARE(firstName(*table), std::string("One"));
    QCOMPARE(script.passwordCalls, 2);
}

void TestEngineAccess::heldPasswordsStayPutAndAreWipedWhenDropped() {
    TableFixture fixture;
    WipeCheckingResource secrets;
    {
        EngineSession session;
        // No table is opened here to start the session, so it is started by hand; SetActive(false)
        // below then has a running session to stop.
        session.SetActive(true);
        session.AddPassword("first");
        // Kept to show later that the bytes are still at the same address.
        const char* first = session.Passwords()[0].data();
        for (int i = 0; i < 100; ++i) session.AddPassword("password " + std::to_string(i));
        // Already held, so it adds no entry and takes no block: 1 + 100 passwords make 101, not
        // 102.
        session.AddPassword("first");
        QCOMPARE(session.Passwords().size(), std::size_t{101});
        QCOMPARE(secrets.allocated, 101);
        // Growing the list moved no password's bytes, so it left no copy behind.
        QCOMPARE(session.Passwords()[0].data(), first);
        QCOMPARE(std::string_view(session.Passwords()[0]), std::string_view("first"));
        QCOMPARE(secrets.released, 0);

        // The whole password must match: "password 70" to "password 79" stay, so just one block is
        // released.
        session.RemovePassword("password 7");
        QCOMPARE(secrets.released, 1);
        session.RemoveAllPasswords();
        // The one removed before and the 100 still held make 101.
        QCOMPARE(secrets.released, 101);
        session.AddPassword("forgotten when the session stops");
        session.SetActive(false);
        QCOMPARE(secrets.released, 102);
        // The stopped session still accepts a password. Its block is released by the session's
        // destructor, which brings the count from 102 to 103.
        session.AddPassword("forgotten when the session goes");
    }
    QCOMPARE(secrets.released, 103);
    QCOMPARE(secrets.releasedUnwiped, 0);
}

READER_AWARE_TEST_MAIN(TestEngineAccess)
#include "TestEngineAccess.moc"
