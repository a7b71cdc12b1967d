#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "TableText.h"
#include "datalayer/EngineSession.h"
#include "reader/InProcessService.h"
#include "sqlite/CipherFormat.h"
#include "sqlite/DerivedKeys.h"

namespace {

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
}

// Answers each password prompt with the next password of a list; cancels
// when none is left.
class ListedPasswords : public SessionPrompts {
public:
    explicit ListedPasswords(QStringList answers) : answers_(std::move(answers)) {}
    bool askLogin(const std::string&, std::string&, Secret&) override { return false; }
    bool askPassword(TSession& session) override {
        if (answers_.isEmpty()) return false;
        session.AddPassword(answers_.takeFirst().toStdString());
        return true;
    }

private:
    QStringList answers_;
};

QStringList folderEntries(const TableFixture& fixture) {
    return QDir(QString::fromStdString(fixture.dataFolder()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

// A b-tree varint of exactly width bytes (leading bytes may carry no bits)
// holding value at bytes[at].
void putVarint(QByteArray& bytes, qsizetype at, quint64 value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 7)
        bytes[at + i] = char((value & 0x7f) | (i == width - 1 ? 0 : 0x80));
}

quint64 readVarint(const QByteArray& bytes, qsizetype& at) {
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value = value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

quint32 big32(const QByteArray& bytes, qsizetype at) {
    return quint32(static_cast<unsigned char>(bytes[at])) << 24 |
           quint32(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           quint32(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

QByteArray readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
    return file.readAll();
}

void writeFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

void putBig16(QByteArray& bytes, qsizetype at, int value) {
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value);
}

void putBig32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * (3 - i)));
}

// Makes page (of pageSize bytes, its b-tree header at header: 100 on page 1)
// an interior table page whose 60 entries, and right child, all point at
// child.
void writeFanInPage(QByteArray& bytes, quint32 page, qsizetype pageSize, qsizetype header,
                    quint32 child) {
    constexpr int kEntries = 60;
    constexpr int kEntrySize = 5;  // child page, key of one byte
    const qsizetype at = (page - 1) * pageSize;
    bytes.replace(at + header, pageSize - header, QByteArray(pageSize - header, '\0'));
    bytes[at + header] = 0x05;
    putBig16(bytes, at + header + 3, kEntries);
    const int content = int(pageSize) - kEntries * kEntrySize;
    putBig16(bytes, at + header + 5, content);
    putBig32(bytes, at + header + 8, child);
    for (int i = 0; i < kEntries; ++i) {
        const int cell = content + i * kEntrySize;
        putBig16(bytes, at + header + 12 + 2 * i, cell);
        putBig32(bytes, at + cell, child);
        bytes[at + cell + 4] = char(i + 1);
    }
}

// SQLite's varint of a value below 2^14.
QByteArray varint(int value) {
    if (value < 0x80) return QByteArray(1, char(value));
    return QByteArray{char(0x80 | (value >> 7)), char(value & 0x7f)};
}

// Writes <data folder>/<name>.db: a table named name whose b-tree is a chain
// of `levels` interior pages of 512 bytes, each of whose 60 entries points
// at the next page, above one leaf of one record (the integer 7, or a text
// of textSize bytes): a scan meets that record 60^levels times, each as
// cheaply as the first, in one step when SQLite only counts. With a
// fileSize the file is then lengthened to it by a hole, pages SQLite never
// reads.
void writeFannedInTable(TableFixture& fixture, const std::string& name, int levels,
                        qint64 fileSize = 0, int textSize = 0) {
    fixture.runSql(name + ".db", "PRAGMA page_size = 512; CREATE TABLE " + name + "(v " +
                                     (textSize > 0 ? "TEXT" : "INTEGER") +
                                     "); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                     "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO " +
                                     name + " SELECT i FROM n;");
    const std::string path = fixture.dataFolder() + "/" + name + ".db";
    QByteArray bytes = readFile(path);
    constexpr qsizetype kPage = 512;
    if (bytes.size() < kPage * (levels + 2)) throw std::runtime_error("table file too small");
    const quint32 leaf = quint32(levels) + 2;  // the table's root is page 2
    for (quint32 page = 2; page < leaf; ++page) writeFanInPage(bytes, page, kPage, 0, page + 1);
    const qsizetype at = (leaf - 1) * kPage;
    // A record of one 8-bit integer, or of a text; the cell: the record's
    // size, rowid 1, the record.
    const QByteArray type = textSize > 0 ? varint(13 + 2 * textSize) : QByteArray("\x01");
    const QByteArray record = varint(1 + int(type.size())) + type +
                              (textSize > 0 ? QByteArray(textSize, 'r') : QByteArray("\x07"));
    const QByteArray cell = varint(int(record.size())) + varint(1) + record;
    bytes.replace(at, kPage, QByteArray(kPage, '\0'));
    bytes[at] = 0x0D;
    putBig16(bytes, at + 3, 1);
    putBig16(bytes, at + 5, int(kPage - cell.size()));
    putBig16(bytes, at + 8, int(kPage - cell.size()));
    bytes.replace(at + kPage - cell.size(), cell.size(), cell);
    writeFile(path, bytes);
    if (fileSize > 0 && !QFile::resize(QString::fromStdString(path), fileSize))
        throw std::runtime_error("cannot lengthen " + path);
}

// Writes <data folder>/<name>.db: a table named name whose schema's b-tree
// is a chain of `levels` interior pages of 1,024 bytes below page 1, each of
// whose 60 entries points at the next page, above a leaf holding the
// schema's one entry. The pages cannot be followed without SQLite, which
// meets the entry 60^levels times as it loads the schema. The file is then
// lengthened to fileSize by a hole.
void writeFannedInSchema(TableFixture& fixture, const std::string& name, int levels,
                         qint64 fileSize) {
    fixture.runSql(name + ".db", "PRAGMA page_size = 1024; CREATE TABLE " + name +
                                     "(v INTEGER); INSERT INTO " + name + " VALUES(7);");
    const std::string path = fixture.dataFolder() + "/" + name + ".db";
    QByteArray bytes = readFile(path);
    constexpr qsizetype kPage = 1024;
    constexpr qsizetype kHeader = 100;
    const auto pages = quint32(bytes.size() / kPage);
    // The schema's leaf moves to the end; its b-tree header and cell
    // pointers move to the start of their page, its cells stay where they are.
    QByteArray leaf = bytes.mid(0, kPage);
    const int cells = (static_cast<unsigned char>(leaf[kHeader + 3]) << 8) |
                      static_cast<unsigned char>(leaf[kHeader + 4]);
    leaf.replace(0, 8 + 2 * cells, leaf.mid(kHeader, 8 + 2 * cells));
    leaf.replace(8 + 2 * cells, kHeader, QByteArray(kHeader, '\0'));
    const quint32 firstChain = pages + 1;
    const quint32 leafPage = firstChain + quint32(levels);
    bytes.resize(qsizetype(leafPage) * kPage);
    bytes.replace((leafPage - 1) * kPage, kPage, leaf);
    writeFanInPage(bytes, 1, kPage, kHeader, firstChain);
    for (quint32 page = firstChain; page < leafPage; ++page)
        writeFanInPage(bytes, page, kPage, 0, page + 1);
    putBig32(bytes, 28, leafPage);  // the header's page count
    writeFile(path, bytes);
    if (!QFile::resize(QString::fromStdString(path), fileSize))
        throw std::runtime_error("cannot lengthen " + path);
}

}  // namespace

class TestEngineHostileFiles : public QObject {
    Q_OBJECT
private slots:
    void filesSqliteMustNotPlanOrRun_data();
    void filesSqliteMustNotPlanOrRun();
    void schemaSqliteFaultsOnWhileLoadingItIsDamaged_data();
    void schemaSqliteFaultsOnWhileLoadingItIsDamaged();
    void aDatabaseFileMeetsTheSamePlanningDefences_data();
    void aDatabaseFileMeetsTheSamePlanningDefences();
    void aDatabaseFileMeetsTheSameSchemaDefences_data();
    void aDatabaseFileMeetsTheSameSchemaDefences();
    void aSchemaThatEndsTheReaderFailsOnlyItsTable_data();
    void aSchemaThatEndsTheReaderFailsOnlyItsTable();
    void junkIsNotATableFileAndAsksNoPassword_data();
    void junkIsNotATableFileAndAsksNoPassword();
    void fileSwappedForAFifoAfterListingIsRefusedWithoutWaiting();
    void eachPasswordCostsOneKeyDerivationPerFileAndFormat_data();
    void eachPasswordCostsOneKeyDerivationPerFileAndFormat();
    void walFileIsReadWithoutAFileAppearingBesideIt_data();
    void walFileIsReadWithoutAFileAppearingBesideIt();
    void walFileWithChangesInItsLogIsRefusedNamingIt_data();
    void walFileWithChangesInItsLogIsRefusedNamingIt();
    void fileReachedThroughALinkIsCheckedWhereItLies_data();
    void fileReachedThroughALinkIsCheckedWhereItLies();
    void schemaRewrittenWhileBeingOpenedIsReadAsJudged_data();
    void schemaRewrittenWhileBeingOpenedIsReadAsJudged();
    void valueWhoseOverflowPagesLoopIsDamage();
    void tableWhoseBTreeFansInIsDamaged_data();
    void tableWhoseBTreeFansInIsDamaged();
    void schemaThatLoadsPastAnyLimitIsDamaged();
    void aSignalEndsVornExportInsideOneLongStep_data();
    void aSignalEndsVornExportInsideOneLongStep();
};

void TestEngineHostileFiles::filesSqliteMustNotPlanOrRun_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");  // <path> stands for the file's path
    const QString withoutRowid =
        "CREATE TABLE w(a TEXT PRIMARY KEY, b INTEGER) WITHOUT ROWID; CREATE INDEX wi ON w(b); "
        "INSERT INTO w VALUES('x', 1), ('y', 2); ANALYZE; DELETE FROM sqlite_stat1; ";
    const QByteArray statsInvalid = "Table statistics in the file are invalid.\nTable: <path>";
    const QByteArray notATable = "File is not a table file.\nFile: <path>";

    QTest::newRow("a row size of zero in the statistics")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('w',NULL,'2 sz=0');"
        << statsInvalid;
    QTest::newRow("a row size of one, on an index, in another letter case")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('W','wi','2 1 sz=1');"
        << statsInvalid;
    QTest::newRow("a row size too large to read")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('w',NULL,'2 sz=99999999999');"
        << statsInvalid;
    QTest::newRow("a table name that ends at a NUL")
        << "w.db"
        << withoutRowid + "INSERT INTO sqlite_stat1 VALUES(CAST(x'7700' AS TEXT),NULL,'2 sz=0');"
        << statsInvalid;
    QTest::newRow("a row size without the leading figures")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('w',NULL,'sz=00');"
        << statsInvalid;
    QTest::newRow("a sound row size is used")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('w',NULL,'2 sz=040');"
        << QByteArray("x,1\ny,2\n");
    QTest::newRow("a bad row size of another table does not matter")
        << "w.db" << withoutRowid + "INSERT INTO sqlite_stat1 VALUES('other',NULL,'2 sz=0');"
        << QByteArray("x,1\ny,2\n");
    QTest::newRow("a full-text table named after the file")
        << "docs.db"
        << "CREATE VIRTUAL TABLE docs USING fts3(body); INSERT INTO docs VALUES('x');" << notATable;
    QTest::newRow("a full-text table alone in a file named otherwise")
        << "notes.db"
        << "CREATE VIRTUAL TABLE docs USING fts4(body); INSERT INTO docs VALUES('x');" << notATable;
    QTest::newRow("an R-tree table")
        << "boxes.db"
        << "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1); INSERT INTO boxes VALUES(1, 0, 1);"
        << notATable;
    QTest::newRow("a table beside a full-text index of it is read")
        << "t.db"
        << "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'); CREATE VIRTUAL TABLE t_text USING "
           "fts3(v); INSERT INTO t_text VALUES('x');"
        << QByteArray("x\n");
}

void TestEngineHostileFiles::filesSqliteMustNotPlanOrRun() {
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql(fileName.toStdString(), sql.toStdString());
    expected.replace("<path>",
                     QByteArray::fromStdString(fixture.dataFolder() + "/") + fileName.toUtf8());
    EngineSession session;
    QCOMPARE(readAll(session, fileName.toStdString()), expected);
}

void TestEngineHostileFiles::schemaSqliteFaultsOnWhileLoadingItIsDamaged_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");
    const QString table =
        "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'); "
        "PRAGMA writable_schema = ON; ";
    const QByteArray damaged = "Table file is damaged.\ndatabase disk image is malformed\nFile: ";
    QTest::newRow("the table's entry made from a query")
        << "" << table + "UPDATE sqlite_master SET sql = 'CREATE TABLE t AS SELECT 1';" << damaged;
    QTest::newRow("another entry made from a query")
        << ""
        << table +
               "INSERT INTO sqlite_master VALUES('index', 'u', 't', 0, "
               "'CREATE TABLE u AS SELECT v FROM t');"
        << damaged;
    const QString longText = QString(6000, 'v');
    QTest::newRow("an entry made from a query, spread over overflow pages")
        << ""
        << table + "UPDATE sqlite_master SET sql = 'CREATE TABLE t AS SELECT ''" + longText + "''';"
        << damaged;
    QTest::newRow("an entry made from a query in a UTF-16 file")
        << ""
        << "PRAGMA encoding = 'UTF-16be'; " + table +
               "UPDATE sqlite_master SET sql = 'CREATE TEMP TABLE IF NOT EXISTS \"t\" AS SELECT 1';"
        << damaged;
    const QString twoTables =
        "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'); CREATE TABLE u(w TEXT); "
        "INSERT INTO u VALUES('y'); PRAGMA writable_schema = ON; ";
    // Newer SQLite refuses a table's entry that is a view itself, naming it;
    // older SQLite loads it, and the engine refuses it.
    const auto viewRefused = [&](const char* name) {
        return sqlite3_libversion_number() >= 3026000
                   ? "Table file is damaged.\nmalformed database schema (" + QByteArray(name) +
                         ")\nFile: "
                   : damaged;
    };
    QTest::newRow("the table's entry a view of another table")
        << ""
        << twoTables +
               "UPDATE sqlite_master SET sql = 'CREATE VIEW t AS SELECT w AS v FROM u' "
               "WHERE name = 't';"
        << viewRefused("t");
    QTest::newRow("another table's entry a view")
        << ""
        << twoTables +
               "UPDATE sqlite_master SET sql = 'CREATE VIEW u AS SELECT 1 AS w' "
               "WHERE name = 'u';"
        << viewRefused("u");
    QTest::newRow("an encrypted file's table entry a view of another table")
        << "s3cret"
        << twoTables +
               "UPDATE sqlite_master SET sql = 'CREATE VIEW t AS SELECT w AS v FROM u' "
               "WHERE name = 't';"
        << viewRefused("t");
    // SQLite reads a surrogate and the character after it as one; read one
    // at a time, these entries define their columns instead.
    QTest::newRow("a UTF-16 entry whose lone leading surrogate hides a query")
        << ""
        << "PRAGMA encoding = 'UTF-16be'; " + table +
               "UPDATE sqlite_master SET sql = "
               "CAST(x'"
               "0043005200450041005400450020005400410042004C004500200074D80000280020004100530020005"
               "30045004C00450043005400200031' AS TEXT);"
        << damaged;
    QTest::newRow("a UTF-16 entry whose lone trailing surrogate hides a query")
        << ""
        << "PRAGMA encoding = 'UTF-16be'; " + table +
               "UPDATE sqlite_master SET sql = "
               "CAST(x'"
               "0043005200450041005400450020005400410042004C004500200074DC0000280020004100530020005"
               "30045004C00450043005400200031' AS TEXT);"
        << damaged;
    QTest::newRow("a sound schema over overflow pages is read")
        << ""
        << "CREATE TABLE t(v TEXT CHECK (v <> '" + longText +
               "')); INSERT INTO t VALUES('x'); "
               "CREATE TABLE u AS SELECT 1; CREATE VIEW w AS SELECT v FROM t;"
        << QByteArray("x\n");
    QTest::newRow("an entry only SQLite can judge, judged by it")
        << "" << table + "UPDATE sqlite_master SET sql = 'SELECT 1';"
        << QByteArray("Table file is damaged.\nmalformed database schema (t)\nFile: ");
    // Older SQLite faults on such an entry, which ends the table reader;
    // newer SQLite refuses it.
    QTest::newRow("an encrypted file's entry made from a query")
        << "s3cret" << table + "UPDATE sqlite_master SET sql = 'CREATE TABLE t AS SELECT 1';"
        << (sqlite3_libversion_number() >= 3026000
                ? QByteArray("Table file is damaged.\nmalformed database schema (t)\nFile: ")
                : damaged);
    QTest::newRow("a sound schema in an encrypted file is read")
        << "s3cret" << table << QByteArray("x\n");
}

void TestEngineHostileFiles::schemaSqliteFaultsOnWhileLoadingItIsDamaged() {
    QFETCH(QString, password);
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString(), password.toStdString());
    if (expected.endsWith(": "))
        expected += QByteArray::fromStdString(fixture.dataFolder() + "/t.db");
    EngineSession session;
    session.AddPassword("s3cret");
    QCOMPARE(readAll(session, "t.db"), expected);
    QCOMPARE(folderEntries(fixture), QStringList{"t.db"});
}

void TestEngineHostileFiles::aDatabaseFileMeetsTheSamePlanningDefences_data() {
    filesSqliteMustNotPlanOrRun_data();
}

void TestEngineHostileFiles::aDatabaseFileMeetsTheSamePlanningDefences() {
    // The file is the alias: a table it must not plan with fails naming
    // itself and the file, and a virtual table is no table of the alias.
    QFETCH(QString, fileName);
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql(fileName.toStdString(), sql.toStdString());
    const std::string path = fixture.dataFolder() + "/" + fileName.toStdString();
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    const QByteArray table = fileName.section('.', 0, 0).toUtf8();
    const QByteArray file = QByteArray::fromStdString(path);
    if (expected.startsWith("Table statistics"))
        expected = "Table statistics in the file are invalid.\nTable: " + table + "\nFile: " + file;
    else if (expected.startsWith("File is not a table file"))
        expected = "Table does not exist.\nTable: " + table + "\nFile: " + file;
    EngineSession session;
    QCOMPARE(readAll(session, fileName.toStdString()), expected);
    std::vector<std::string> listed;
    session.GetTableNames("UserData", "*.db", true, false, listed);
    QCOMPARE(std::find(listed.begin(), listed.end(), fileName.toStdString()) != listed.end(),
             !expected.startsWith("Table does not exist"));
}

void TestEngineHostileFiles::aDatabaseFileMeetsTheSameSchemaDefences_data() {
    schemaSqliteFaultsOnWhileLoadingItIsDamaged_data();
}

void TestEngineHostileFiles::aDatabaseFileMeetsTheSameSchemaDefences() {
    // The same file as the alias itself: its table t is listed as t.db and
    // fails, or reads, as the table file t.db does.
    QFETCH(QString, password);
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString(), password.toStdString());
    const std::string path = fixture.dataFolder() + "/t.db";
    fixture.writeConfig("[UserData]\nPATH=" + path + "\n");
    if (expected.endsWith(": ")) expected += QByteArray::fromStdString(path);
    EngineSession session;
    session.AddPassword("s3cret");
    QCOMPARE(readAll(session, "t.db"), expected);
    QCOMPARE(folderEntries(fixture), QStringList{"t.db"});
}

void TestEngineHostileFiles::aSchemaThatEndsTheReaderFailsOnlyItsTable_data() {
    QTest::addColumn<bool>("readAhead");  // the tables listed first, in the order read
    QTest::newRow("each table read at its turn") << false;
    QTest::newRow("the tables read ahead") << true;
}

void TestEngineHostileFiles::aSchemaThatEndsTheReaderFailsOnlyItsTable() {
    // SQLite of before 3.26 faults on loading an encrypted file's table made
    // from a query, which only SQLite can read the schema of: the reader ends
    // on it. Later SQLite refuses the entry, naming it.
    QFETCH(bool, readAhead);
    TableFixture fixture;
    fixture.addTable("a.db", {{"V", "TEXT"}}, {{std::string("x")}});
    fixture.runSql("b.db",
                   "CREATE TABLE b(v TEXT); INSERT INTO b VALUES('y'); "
                   "PRAGMA writable_schema = ON; "
                   "UPDATE sqlite_master SET sql = 'CREATE TABLE b AS SELECT 1';",
                   "s3cret");
    fixture.addTable("c.db", {{"V", "TEXT"}}, {{std::string("z")}});
    EngineSession session;
    session.AddPassword("s3cret");
    if (readAhead) {
        // Only a file left alone for a while is read ahead: one changed
        // lately could change again unseen.
        QTest::qSleep(2100);
        std::vector<std::string> listed;
        session.GetTableNames("UserData", "*.db", true, false, listed);
        session.setReadOrder("UserData", listed);
    }
    const std::unique_ptr<TTable> table = session.CreateTable();
    QCOMPARE(readAll(*table, "a.db"), QByteArray("x\n"));
    QCOMPARE(
        readAll(*table, "b.db"),
        (sqlite3_libversion_number() >= 3026000
             ? QByteArray("Table file is damaged.\nmalformed database schema (b)\nFile: ")
             : QByteArray("Table file is damaged.\ndatabase disk image is malformed\nFile: ")) +
            QByteArray::fromStdString(fixture.dataFolder() + "/b.db"));
    QCOMPARE(readAll(*table, "c.db"), QByteArray("z\n"));
}

void TestEngineHostileFiles::junkIsNotATableFileAndAsksNoPassword_data() {
    QTest::addColumn<QByteArray>("bytes");
    QByteArray noise;
    for (int i = 0; i < 4096; ++i) noise += char((i * 2654435761u) >> 13);
    QTest::newRow("zero bytes in whole pages") << QByteArray(4096, '\0');
    QTest::newRow("text in whole pages") << QByteArray("some notes\n").repeated(373).left(4096);
    QTest::newRow("a compound document")
        << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + noise.left(4096 - 8);
    QTest::newRow("a zip archive") << QByteArray("PK\x03\x04", 4) + noise.left(4096 - 4);
}

void TestEngineHostileFiles::junkIsNotATableFileAndAsksNoPassword() {
    QFETCH(QByteArray, bytes);
    TableFixture fixture;
    std::string path = fixture.writeFile("userdata/junk.db", bytes.toStdString());
    EngineSession session;  // no prompt: a question would end in insufficient rights
    QCOMPARE(readAll(session, "junk.db"),
             "File is not a table file.\nFile: " + QByteArray::fromStdString(path));
}

void TestEngineHostileFiles::fileSwappedForAFifoAfterListingIsRefusedWithoutWaiting() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    EngineSession session;
    std::vector<std::string> list;
    session.GetTableNames("UserData", "*.db", true, false, list);
    QCOMPARE(list, std::vector<std::string>{"t.db"});
    std::string path = fixture.dataFolder() + "/t.db";
    QVERIFY(QFile::remove(QString::fromStdString(path)));
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    QCOMPARE(readAll(session, "t.db"),
             "File is not a table file.\nFile: " + QByteArray::fromStdString(path));
}

void TestEngineHostileFiles::eachPasswordCostsOneKeyDerivationPerFileAndFormat_data() {
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("answers");  // the password prompt's answers
    QTest::addColumn<long>("derived");         // passwords whose keys are derived
    QTest::newRow("held passwords, the right one last")
        << QStringList{"wrong", "other", "s3cret"} << QStringList{} << 3L;
    QTest::newRow("held passwords tried again after each prompt")
        << QStringList{"wrong", "other"} << QStringList{"still wrong", "s3cret"} << 4L;
    QTest::newRow("a password written as a raw key is not derived")
        << QStringList{"x'" + QString(64, 'a') + "'", "s3cret"} << QStringList{} << 1L;
}

void TestEngineHostileFiles::eachPasswordCostsOneKeyDerivationPerFileAndFormat() {
    QFETCH(QStringList, held);
    QFETCH(QStringList, answers);
    QFETCH(long, derived);
    TableFixture fixture;
    fixture.addTable("secret.db", {{"V", "TEXT"}}, {{std::string("x")}}, "s3cret");
    ListedPasswords prompts(answers);
    // Keys are derived where the table reader runs: here, to be counted.
    EngineSession session(std::nullopt, startInProcessService);
    session.SetPrompts(&prompts);
    for (const QString& password : held) session.AddPassword(password.toStdString());

    const long before = DerivedKeys::derivationsSoFar();
    // Definitions and records are read with separate opens, and twice over.
    auto table = session.CreateTable();
    QCOMPARE(readAll(*table, "secret.db"), QByteArray("x\n"));
    QCOMPARE(readAll(*table, "secret.db"), QByteArray("x\n"));
    // The file holds the oldest format, so each password is tried in every
    // format the library reads.
    QCOMPARE(DerivedKeys::derivationsSoFar() - before,
             derived * static_cast<long>(readableCipherFormats().size()));
}

void TestEngineHostileFiles::walFileIsReadWithoutAFileAppearingBesideIt_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("emptyLogLeft");  // a writer stays, its log checkpointed to nothing
    QTest::newRow("a plain file") << "" << false;
    QTest::newRow("an encrypted file") << "s3cret" << false;
    QTest::newRow("a plain file whose writer emptied its log") << "" << true;
}

void TestEngineHostileFiles::walFileIsReadWithoutAFileAppearingBesideIt() {
    QFETCH(QString, password);
    QFETCH(bool, emptyLogLeft);
    TableFixture fixture;
    FixtureConnection writer = fixture.openWritable("t.db", password.toStdString());
    exec(writer.get(),
         "PRAGMA journal_mode = WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'), ('y');");
    if (emptyLogLeft)
        exec(writer.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    else
        writer.reset();  // the last connection writes the log back and removes it
    const QStringList before = folderEntries(fixture);

    EngineSession session;
    session.AddPassword("s3cret");
    QCOMPARE(readAll(session, "t.db"), QByteArray("x\ny\n"));
    QCOMPARE(folderEntries(fixture), before);
}

void TestEngineHostileFiles::walFileWithChangesInItsLogIsRefusedNamingIt_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("a plain file") << "";
    QTest::newRow("an encrypted file") << "s3cret";
}

void TestEngineHostileFiles::walFileWithChangesInItsLogIsRefusedNamingIt() {
    QFETCH(QString, password);
    TableFixture fixture;
    FixtureConnection writer = fixture.openWritable("t.db", password.toStdString());
    exec(writer.get(),
         "PRAGMA journal_mode = WAL; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x');");
    const QStringList before = folderEntries(fixture);
    QVERIFY(before.contains("t.db-wal"));

    EngineSession session;
    session.AddPassword("s3cret");
    QCOMPARE(
        readAll(session, "t.db"),
        "Table file has changes in its write-ahead log that are not yet written back.\nFile: " +
            QByteArray::fromStdString(fixture.dataFolder() + "/t.db"));
    QCOMPARE(folderEntries(fixture), before);
}

void TestEngineHostileFiles::fileReachedThroughALinkIsCheckedWhereItLies_data() {
    QTest::addColumn<bool>("changesInLog");
    QTest::addColumn<QByteArray>("expected");  // <path> stands for the link's path
    QTest::newRow("a file whose log holds changes")
        << true
        << QByteArray(
               "Table file has changes in its write-ahead log that are not yet written "
               "back.\nFile: <path>");
    QTest::newRow("a file whose log was written back") << false << QByteArray("1\n2\n3\n");
}

void TestEngineHostileFiles::fileReachedThroughALinkIsCheckedWhereItLies() {
    QFETCH(bool, changesInLog);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    const std::string target = fixture.makeFolder("elsewhere") + "/t.db";
    FixtureConnection writer = fixture.openWritable("../elsewhere/t.db");
    exec(writer.get(),
         "PRAGMA journal_mode = WAL; CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1); "
         "PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES(2), (3);");
    if (!changesInLog) writer.reset();
    const std::string link = fixture.dataFolder() + "/t.db";
    QCOMPARE(symlink(target.c_str(), link.c_str()), 0);

    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), expected.replace("<path>", QByteArray::fromStdString(link)));
}

void TestEngineHostileFiles::schemaRewrittenWhileBeingOpenedIsReadAsJudged_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("a plain file, its schema judged from its pages") << "";
    // A fault ends the reader, and the next one would derive a password's
    // key again: a raw key takes no deriving.
    QTest::newRow("an encrypted file, its schema loaded as SQLite finds it")
        << "x'" + QString(64, 'a') + "'";
}

void TestEngineHostileFiles::schemaRewrittenWhileBeingOpenedIsReadAsJudged() {
    // Two files alike but for the table's entry, of one length: a plain table,
    // and one made from a query that SQLite faults on as it loads it. While
    // the file is opened again and again, it is rewritten in place, from one
    // to the other and back, as fast as it can be.
    QFETCH(QString, password);
    TableFixture fixture;
    const std::string table =
        "CREATE TABLE t(v TEXT); INSERT INTO t VALUES('x'); "
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = ";
    // The second is the first changed: an encrypted one keeps its salt, so
    // one key reads both.
    const std::string path = fixture.dataFolder() + "/t.db";
    fixture.runSql("t.db", table + "'CREATE TABLE t(v TEXT    )';", password.toStdString());
    const QByteArray plain = readFile(path);
    fixture.runSql("t.db",
                   "PRAGMA writable_schema = ON; "
                   "UPDATE sqlite_master SET sql = 'CREATE TABLE t AS SELECT 1';",
                   password.toStdString());
    const QByteArray query = readFile(path);
    QCOMPARE(plain.size(), query.size());
    QCOMPARE(plain.left(16), query.left(16));
    writeFile(path, plain);

    std::atomic<bool> done = false;
    std::thread rewriter([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        for (bool odd = false; !done; odd = !odd) {
            const QByteArray& bytes = odd ? query : plain;
            if (pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) < 0) break;
        }
        ::close(fd);
    });
    // The file is read whole as it was at one moment, or refused: damaged,
    // in use or changed under the read.
    const QByteArrayList refusals = {"Table file is damaged.\n", "Cannot read the table.\n",
                                     "Insufficient rights to open the table",
                                     "Table file changed while it was read.\n"};
    QByteArray unexpected;
    EngineSession session;
    session.AddPassword(password.toStdString());
    const std::unique_ptr<TTable> reader = session.CreateTable();
    for (int run = 0; run < 300 && unexpected.isEmpty(); ++run) {
        const QByteArray read = readAll(*reader, "t.db");
        if (read != "x\n" &&
            std::none_of(refusals.begin(), refusals.end(),
                         [&](const QByteArray& refusal) { return read.startsWith(refusal); }))
            unexpected = read;
    }
    done = true;
    rewriter.join();
    QCOMPARE(unexpected, QByteArray());
}

void TestEngineHostileFiles::valueWhoseOverflowPagesLoopIsDamage() {
    // One text of 20,000 bytes over overflow pages of 1,024 bytes: its cell
    // on page 2 holds the payload's size and the text's serial type in three
    // bytes each. The size is raised by a whole number of overflow pages, so
    // the cell keeps its layout, and the last overflow page names itself as
    // its successor: the file claims a text of about a megabyte.
    TableFixture fixture;
    fixture.runSql("t.db",
                   "PRAGMA page_size = 1024; CREATE TABLE t(v TEXT); "
                   "INSERT INTO t VALUES(printf('%.*c', 20000, 'x'));");
    const std::string path = fixture.dataFolder() + "/t.db";
    QByteArray bytes = readFile(path);
    const qsizetype pageSize = 1024;
    const qsizetype cell = pageSize + (static_cast<unsigned char>(bytes[pageSize + 8]) << 8 |
                                       static_cast<unsigned char>(bytes[pageSize + 9]));
    qsizetype at = cell;
    const quint64 payload = readVarint(bytes, at);
    QCOMPARE(at - cell, qsizetype(3));
    readVarint(bytes, at);  // the rowid
    const qsizetype recordStart = at;
    const quint64 headerSize = readVarint(bytes, at);
    const qsizetype serialType = at;
    QCOMPARE(quint64(readVarint(bytes, at)), quint64(2 * 20000 + 13));
    const quint64 extra = 1000 * (pageSize - 4);
    putVarint(bytes, cell, payload + extra, 3);
    putVarint(bytes, serialType, 2 * (20000 + extra) + 13, 3);
    QCOMPARE(headerSize, quint64(4));
    // The local part's size follows from the payload's size alone.
    const quint64 minLocal = (pageSize - 12) * 32 / 255 - 23;
    const quint64 local = minLocal + (payload - minLocal) % (pageSize - 4);
    quint32 page = big32(bytes, recordStart + qsizetype(local));
    for (quint32 next = page; next != 0; next = big32(bytes, (next - 1) * pageSize)) page = next;
    const qsizetype last = (page - 1) * pageSize;
    for (int i = 0; i < 4; ++i) bytes[last + i] = char(page >> (8 * (3 - i)));
    writeFile(path, bytes);

    EngineSession session;
    QCOMPARE(readAll(session, "t.db"),
             "Table file is damaged.\ndatabase disk image is malformed\nFile: " +
                 QByteArray::fromStdString(path));
}

void TestEngineHostileFiles::tableWhoseBTreeFansInIsDamaged_data() {
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("textSize");  // 0: the record is an integer
    QTest::newRow("60^12 times an integer, past the scan's watch") << 12 << 0;
    // These run well within the watch: each record met again costs no more
    // than the first, however large it is.
    QTest::newRow("3,600 times a record of 400 bytes") << 2 << 400;
    QTest::newRow("216,000 times a record of 2 bytes") << 3 << 2;
}

void TestEngineHostileFiles::tableWhoseBTreeFansInIsDamaged() {
    QFETCH(int, levels);
    QFETCH(int, textSize);
    TableFixture fixture;
    writeFannedInTable(fixture, "spin", levels, 0, textSize);
    EngineSession session;
    const QByteArray damaged = "Table file is damaged.\ndatabase disk image is malformed\nFile: " +
                               QByteArray::fromStdString(fixture.dataFolder() + "/spin.db");
    QCOMPARE(readAll(session, "spin.db"), damaged);
    // Counting stops as reading does.
    auto counted = session.CreateTable();
    counted->SetDatabaseName("UserData");
    counted->SetTableName("spin.db");
    try {
        counted->SetActive(true);
        counted->RecordCount();
        QFAIL("the count ended");
    } catch (const EDBEngineError& error) {
        QCOMPARE(QByteArray::fromStdString(error.Message()), damaged);
    }
}

void TestEngineHostileFiles::schemaThatLoadsPastAnyLimitIsDamaged() {
    // The file is large enough for its schema to load for minutes within the
    // instructions a scan of the file could take: the load is stopped at its
    // time limit.
    TableFixture fixture;
    writeFannedInSchema(fixture, "spin", 6, qint64{1} << 34);
    EngineSession session;
    QCOMPARE(readAll(session, "spin.db"),
             "Table file is damaged.\ndatabase disk image is malformed\nFile: " +
                 QByteArray::fromStdString(fixture.dataFolder() + "/spin.db"));
}

void TestEngineHostileFiles::aSignalEndsVornExportInsideOneLongStep_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("inSchema");
    QTest::newRow("SIGINT gives 130") << SIGINT << 130 << false;
    QTest::newRow("SIGTERM gives 143") << SIGTERM << 143 << false;
    QTest::newRow("SIGINT while the schema loads") << SIGINT << 130 << true;
}

void TestEngineHostileFiles::aSignalEndsVornExportInsideOneLongStep() {
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(bool, inSchema);
    TableFixture fixture;
    fixture.addTable("accounts.db", {{"Name", "VARCHAR(10)"}}, {{std::string("Ann")}});
    // A step may run as long as a scan of every record the file could hold
    // needs: a large file lets this one run long enough to be interrupted.
    if (inSchema)
        writeFannedInSchema(fixture, "spin", 6, qint64{1} << 34);
    else
        writeFannedInTable(fixture, "spin", 12, qint64{1} << 25);
    const std::string out = fixture.makeFolder("out");
    const QString accounts = QString::fromStdString(out + "/accounts.txt");
    auto accountsText = [&] {
        QFile file(accounts);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(VORN_EXPORT_PATH), {"--quiet", QString::fromStdString(out)});
    // Once the first table's file is whole, the run is at the second one.
    QTRY_COMPARE_WITH_TIMEOUT(accountsText(), QByteArray("Name\r\nAnn\r\n"), 30000);
    QTest::qWait(300);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("vorn-export went on after the signal");
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("vorn-export: Export interrupted while writing spin.db.\n"));
    QCOMPARE(accountsText(), QByteArray("Name\r\nAnn\r\n"));
}

READER_AWARE_TEST_MAIN(TestEngineHostileFiles)
#include "TestEngineHostileFiles.moc"
