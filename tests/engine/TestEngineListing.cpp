/*
 * Checks how an engine session reads its configuration, finds the folder behind an alias and lists
 * the table files in it. A test builds a TableFixture, which provides a data folder and a
 * configuration file, then lets an EngineSession work on them and compares names or whole error
 * messages. Slots ending in _data supply rows, and Qt Test runs the slot of the same name once for
 * each row. The configuration and the files have to be in place before the first session call,
 * because that call starts the session and reads them. The fixture is declared before the session,
 * so the session is destroyed first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "datalayer/EngineSession.h"

namespace {

const std::vector<FixtureColumn> kOneColumn = {{"Name", "VARCHAR(10)"}};

// Qt Test reports the index and text of the first element that differs between two string lists,
// which makes a failed listing readable.
QStringList toStringList(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list;
}

}  // namespace

class TestEngineListing : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void listingClearsTheListFirst();
    void listingErrors_data();
    void listingErrors();
    void startFailure_data();
    void startFailure();
    void missingConfigurationMeansNoAliases();
    void longCommentLinesStayComments();
    void aValueIsTheWholeRestOfItsLine_data();
    void aValueIsTheWholeRestOfItsLine();
    void anAliasFolderComesFromTheConfigurationTheSessionRead_data();
    void anAliasFolderComesFromTheConfigurationTheSessionRead();
};

void TestEngineListing::listing_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("extensions");
    QTest::addColumn<QStringList>("expected");

    // Byte order puts C (0x43) before _ (0x5F), then a (0x61), o (0x6F) and ~ (0x7E). A sort by
    // language rules would place address.db ahead of Customers.db.
    QTest::newRow("table files come sorted by the bytes of their names")
        << QStringList{"orders.db", "Customers.db", "_temp.db", "~copy.db", "address.db"}
        << QStringList{} << "*.db" << true
        << QStringList{"Customers.db", "_temp.db", "address.db", "orders.db", "~copy.db"};
    // Ignoring case applies to the match but not to the sort: M (0x4D) still precedes l (0x6C) and
    // u (0x75). The pattern must also reach the end of the name, so other.dbf stays out.
    QTest::newRow("the pattern matches without regard to letter case")
        << QStringList{"upper.DB", "Mixed.Db", "lower.db", "other.dbf", "notes.txt"}
        << QStringList{} << "*.db" << true << QStringList{"Mixed.Db", "lower.db", "upper.DB"};
    QTest::newRow("without extensions the name stops at its last point")
        << QStringList{"a.b.db", "plain.db"} << QStringList{} << "*.db" << false
        << QStringList{"a.b", "plain"};
    // folder.db fits the pattern but is a folder, so it is left out. The leading point of
    // .hidden.db does not exclude it, unlike in a shell's *.db.
    QTest::newRow("folders and hidden files count only when they are regular files")
        << QStringList{".hidden.db", "real.db"} << QStringList{"folder.db"} << "*.db" << true
        << QStringList{".hidden.db", "real.db"};
    QTest::newRow("an empty folder lists nothing")
        << QStringList{} << QStringList{} << "*.db" << true << QStringList{};
    QTest::newRow("no match lists nothing")
        << QStringList{"a.dbf", "b.txt"} << QStringList{} << "*.db" << true << QStringList{};
}

void TestEngineListing::listing() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, pattern);
    QFETCH(bool, extensions);
    QFETCH(QStringList, expected);

    TableFixture fixture;
    for (const QString& file : files) fixture.addTable(file.toStdString(), kOneColumn, {});
    for (const QString& folder : folders) fixture.makeFolder("userdata/" + folder.toStdString());

    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", pattern.toStdString(), extensions, false, list);
    QCOMPARE(toStringList(list), expected);
    // Nothing here called SetActive, so the listing itself must have started the session, even for
    // rows that find no file.
    QVERIFY(session.Active());
}

void TestEngineListing::listingClearsTheListFirst() {
    TableFixture fixture;
    fixture.addTable("one.db", kOneColumn, {});
    EngineSession session;
    std::vector<std::string> list{"left over"};
    // The alias is written in small letters here and as UserData in the first test, both against
    // the fixture's own configuration, so letter case must not matter in the lookup.
    session.GetTableNames("userdata", "*.db", true, false, list);
    QCOMPARE(toStringList(list), QStringList{"one.db"});
}

void TestEngineListing::listingErrors_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("expected");  // <root> stands for the fixture's folder

    QTest::newRow("a missing alias names the alias") << "[Other]\nPATH=<root>/userdata\n"
                                                     << "Unknown database alias.\nAlias: UserData";
    QTest::newRow("an alias without a folder names the alias")
        << "[UserData]\nUSER NAME=\n"
        << "The alias names no folder.\nAlias: UserData";
    // The message is compared whole, so the order of its parts counts: the engine's sentence, the
    // system's reason, the folder, then the alias.
    QTest::newRow("a removed folder names the folder and the alias")
        << "[UserData]\nPATH=<root>/gone\n"
        << "Cannot read the database folder.\nNo such file or directory\nFolder: <root>/gone\n"
           "Alias: UserData";
    // A regular file is a database file of its own; anything else is no folder.
    QTest::newRow("a folder that is a device names the folder")
        << "[UserData]\nPATH=/dev/null\n"
        << "Cannot read the database folder.\nNot a directory\nFolder: /dev/null\n"
           "Alias: UserData";
}

void TestEngineListing::listingErrors() {
    QFETCH(QString, config);
    QFETCH(QString, expected);
    TableFixture fixture;
    QString root = QString::fromStdString(fixture.root());
    fixture.writeConfig(config.replace("<root>", root).toStdString());

    EngineSession session;
    std::vector<std::string> list{"left over"};
    try {
        session.GetTableNames("UserData", "*.db", true, false, list);
        QFAIL("the listing did not fail");
    } catch (const EDBEngineError& error) {
        QCOMPARE(QString::fromStdString(error.Message()), expected.replace("<root>", root));
    }
    // The list was filled before the call, so this shows that a listing that throws still empties
    // the caller's list.
    QVERIFY(list.empty());
}

void TestEngineListing::startFailure_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("configKind");  // "file", "large", "folder" or "fifo"
    QTest::addColumn<QString>("expected");
    // Rows append the line number, counted from 1 with comment lines included.
    const QString malformed =
        "An error occurred while attempting to initialize the database engine (error $0102)\n"
        "Line: ";
    const QString unreadable =
        "An error occurred while attempting to initialize the database engine (error $0101)";
    QTest::newRow("a line that is no entry fails the start")
        << "[UserData]\nPATH=/tmp\nthis line has no equals sign\n"
        << "file" << malformed + "3";
    QTest::newRow("an unclosed section fails the start") << "[UserData\nPATH=/tmp\n"
                                                         << "file" << malformed + "1";
    // The entry is 306 characters long. It must be refused, since a value cut to fit would name a
    // different folder.
    QTest::newRow("a value too long for one configuration line fails the start")
        << "; a comment\n[UserData]\nPATH=/" + QString(300, 'x') + "\n"
        << "file" << malformed + "3";
    // The @ is swapped for a NUL afterwards because a NUL inside the literal would end the string
    // there. It sits in a comment line, so comments are not exempt from the check.
    QTest::newRow("a NUL byte fails the start at its line")
        << QString("[UserData]\nPATH=/tmp\n; a@b\n").replace('@', QChar(0)) << "file"
        << malformed + "3";
    QTest::newRow("an indented entry is no continuation of the one above")
        << "[UserData]\nPATH=/tmp\n  PATH=/tmp/other\n"
        << "file" << malformed + "3";
    QTest::newRow("an indented first entry of a section fails the start too")
        << "[UserData]\n\tPATH=/tmp\n"
        << "file" << malformed + "2";
    QTest::newRow("an indented section line fails the start") << "[UserData]\nPATH=/tmp\n [Other]\n"
                                                              << "file" << malformed + "3";
    QTest::newRow("a key repeated in its section fails the start")
        << "[UserData]\nPATH=/tmp\n; both\npath = /tmp/other\n"
        << "file" << malformed + "4";
    QTest::newRow("a key repeated in a second section of the same alias fails the start")
        << "[UserData]\nPATH=/tmp\n[Other]\nPATH=/tmp\n[userdata]\nPATH=/tmp/other\n"
        << "file" << malformed + "6";
    QTest::newRow("text after a section's closing bracket fails the start")
        << "[UserData] ; the tables\nPATH=/tmp\n"
        << "file" << malformed + "1";
    QTest::newRow("a section name longer than the parser keeps fails the start")
        << "[" + QString(60, 'u') + "]\nPATH=/tmp\n"
        << "file" << malformed + "1";
    QTest::newRow("a configuration that cannot be read fails the start") << ""
                                                                         << "folder" << unreadable;
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // plain blocking open would hang the test.
    QTest::newRow("a FIFO in place of the configuration fails the start without waiting")
        << ""
        << "fifo" << unreadable;
    // The entries themselves are valid, so the size alone, 1048577 bytes, has to cause this
    // failure.
    QTest::newRow("a configuration larger than 1 MiB fails the start before it is read")
        << "[UserData]\nPATH=/tmp\n"
        << "large" << unreadable + "\nthe configuration is larger than 1 MiB\nFile: <config>";
}

void TestEngineListing::startFailure() {
    QFETCH(QString, config);
    QFETCH(QString, configKind);
    QFETCH(QString, expected);
    TableFixture fixture;
    const QByteArray path = QByteArray::fromStdString(fixture.configPath());
    if (configKind == "file" || configKind == "large") {
        fixture.writeConfig(config.toStdString());
        // One byte over the limit, sparse.
        if (configKind == "large") QCOMPARE(::truncate(path.constData(), (off_t{1} << 20) + 1), 0);
    } else {
        // The fixture has already written a configuration file, and a folder or FIFO cannot be
        // created while that file holds the path.
        QVERIFY(QFile::remove(path));
        if (configKind == "folder") QVERIFY(QDir().mkdir(path));
        if (configKind == "fifo") QCOMPARE(mkfifo(path.constData(), 0600), 0);
    }

    EngineSession session;
    try {
        session.SetActive(true);
        QFAIL("the session started");
    } catch (const EDBEngineError& error) {
        QCOMPARE(QString::fromStdString(error.Message()),
                 expected.replace("<config>", QString::fromUtf8(path)));
    }
    QVERIFY(!session.Active());
}

// An absent configuration differs from an unreadable one: the session starts with no aliases, and
// the error comes when an alias is first used.
void TestEngineListing::missingConfigurationMeansNoAliases() {
    TableFixture fixture;
    QVERIFY(QFile::remove(QString::fromStdString(fixture.configPath())));
    EngineSession session;
    session.SetActive(true);
    QVERIFY(session.Active());
    std::vector<std::string> list;
    QVERIFY_THROWS_EXCEPTION(EDBEngineError,
                             session.GetTableNames("UserData", "*.db", true, false, list));
}

// The semicolon, the blank and 197 letters make 199 characters, so PATH= starts at the 200th. A
// parser that broke long lines there would take the rest as a new entry, giving a repeated key or
// the folder gone. The second comment, 301 # characters, checks a long line without an entry in
// it.
void TestEngineListing::longCommentLinesStayComments() {
    TableFixture fixture;
    fixture.addTable("one.db", kOneColumn, {});
    // The commented-out entry begins just where a line of the parser would be full.
    fixture.writeConfig("[UserData]\nPATH=" + fixture.dataFolder() + "\n; " +
                        std::string(197, 'x') + "PATH=" + fixture.root() + "/gone\n#" +
                        std::string(300, '#') + "\n");
    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    QCOMPARE(toStringList(list), QStringList{"one.db"});
}

void TestEngineListing::aValueIsTheWholeRestOfItsLine_data() {
    QTest::addColumn<QString>("entry");  // <root> stands for the fixture's folder
    QTest::newRow("a semicolon after a blank is part of the value") << "PATH=<root>/a ;b\n";
    // The blanks after the equals sign and the blank, tab and carriage return at the end are
    // dropped, while the blank before the semicolon stays. Both rows therefore name the same
    // folder.
    QTest::newRow("blanks around the value are not") << "PATH =  <root>/a ;b \t\r\n";
}

// A folder named "a ;b" beside one named "a": reading the value only up to
// its semicolon would list the other folder's tables.
void TestEngineListing::aValueIsTheWholeRestOfItsLine() {
    QFETCH(QString, entry);
    TableFixture fixture;
    fixture.makeFolder("a ;b");
    fixture.makeFolder("a");
    fixture.addTable("one.db", kOneColumn, {});
    // The fixture creates tables in its data folder, so the file is moved to the folder under
    // test.
    QVERIFY(QFile::rename(QString::fromStdString(fixture.dataFolder() + "/one.db"),
                          QString::fromStdString(fixture.root() + "/a ;b/one.db")));
    fixture.writeConfig(
        "[UserData]\n" +
        entry.replace("<root>", QString::fromStdString(fixture.root())).toStdString());
    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    QCOMPARE(toStringList(list), QStringList{"one.db"});
}

void TestEngineListing::anAliasFolderComesFromTheConfigurationTheSessionRead_data() {
    QTest::addColumn<QString>("config");  // <root> stands for the fixture's folder
    QTest::addColumn<QString>("folder");
    QTest::newRow("the alias named in other letters, its login not asked")
        << "[USERDATA]\nPATH=<root>/tables\nUSER NAME=ann\n"
        << "<root>/tables";
    QTest::newRow("a relative folder is taken from the configuration's folder")
        << "[UserData]\nPATH=tables\n"
        << "<root>/tables";
    QTest::newRow("a folder beginning with ~/ lies in the home folder")
        << "[UserData]\nPATH=~/data/tables\n"
        << "<root>/home/data/tables";
    // This value starts with ~ but not with ~/, so it is an ordinary relative folder and is joined
    // to the configuration's folder.
    QTest::newRow("a ~ anywhere else is part of the name") << "[UserData]\nPATH=~tables/a~/b\n"
                                                           << "<root>/~tables/a~/b";
    // An unknown alias gives an empty string here, whereas GetTableNames throws for it.
    QTest::newRow("an alias the configuration does not hold gives none") << "[Other]\nPATH=<root>\n"
                                                                         << "";
}

void TestEngineListing::anAliasFolderComesFromTheConfigurationTheSessionRead() {
    QFETCH(QString, config);
    QFETCH(QString, folder);
    TableFixture fixture;
    const QString root = QString::fromStdString(fixture.root());
    fixture.writeConfig(config.replace("<root>", root).toStdString());
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", (root + "/home").toUtf8());
    EngineSession session;
    const QString found = QString::fromStdString(session.aliasFolder("UserData"));
    // HOME is put back before the checks because a failed QCOMPARE leaves the slot at once, and
    // later tests would then run with the changed value.
    qputenv("HOME", home);
    QCOMPARE(found, folder.replace("<root>", root));
    QVERIFY(session.Active());
}

// The class is declared in a .cpp file, so the code moc generates for it has to be included here,
// after the full declaration.
READER_AWARE_TEST_MAIN(TestEngineListing)
#include "TestEngineListing.moc"
