/*
 * Checks the export's free functions against literal inputs and results, without opening a table,
 * a window or a file. Qt Test calls a slot ending in _data before the slot it is named after, then
 * runs that slot once per row, with the row's values fetched by column name. Since the rows hold
 * the cases and the slots only convert and compare, a new case is usually just a new row. The
 * functions under test work on std::string, so the slots convert to Qt types, whose contents Qt
 * Test prints when a comparison fails.
 */
#include <QtTest>
#include <cerrno>

#include "DestinationFolder.h"
#include "Escaping.h"
#include "FileErrors.h"
#include "OutputFileName.h"
#include "TableSelection.h"

using Names = std::vector<std::string>;
using Columns = std::vector<std::int32_t>;
// Rows are stored by meta type, so these vectors have to be declared as such before addColumn and
// QFETCH use them.
Q_DECLARE_METATYPE(Names)
Q_DECLARE_METATYPE(Columns)
Q_DECLARE_METATYPE(std::vector<TFieldType>)

// The pure rules of the export: escaping, file and folder names, which
// tables and columns are exported, and the file layer's error messages.
class TestExportRules : public QObject {
    Q_OBJECT
private slots:
    void escaping_data();
    void escaping();
    void escapingAppendsToWhatIsThere();
    void outputFileName_data();
    void outputFileName();
    void destinationFolder_data();
    void destinationFolder();
    void excludedTables_data();
    void excludedTables();
    void exportedColumns_data();
    void exportedColumns();
    void fileErrors_data();
    void fileErrors();
};

// The size is passed along because the texts may hold NUL bytes; building from data() alone would
// cut the array at the first one.
static QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void TestExportRules::escaping_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain text is copied") << QByteArray("Smith, John") << QByteArray("Smith, John");
    QTest::newRow("the empty text stays empty") << QByteArray() << QByteArray();
    // CR LF, LF alone and CR alone each give one \x0D\x0A. LF CR is not taken as a unit: the LF
    // gives one pair and the CR after it another.
    QTest::newRow("every kind of line break becomes one escaped pair, LF CR two")
        << QByteArray("one\r\ntwo\nthree\rfour\n\rfive")
        << QByteArray("one\\x0D\\x0Atwo\\x0D\\x0Athree\\x0D\\x0Afour\\x0D\\x0A\\x0D\\x0Afive");
    // A CR joins only an LF directly behind it. Here the first CR is followed by another CR and
    // stands alone, and the second one takes the LF.
    QTest::newRow("CR CR LF gives two pairs")
        << QByteArray("a\r\r\nb") << QByteArray("a\\x0D\\x0A\\x0D\\x0Ab");
    QTest::newRow("line breaks at both ends")
        << QByteArray("\nmid\r") << QByteArray("\\x0D\\x0Amid\\x0D\\x0A");
    // The input holds one real tab and, at its end, the four characters \x09. The tab turns into
    // those four characters, and the literal ones pass through unchanged.
    QTest::newRow("tabs and double quotes are escaped, backslashes are not")
        << QByteArray("say \"hi\"\tC:\\x09") << QByteArray("say \\x22hi\\x22\\x09C:\\x09");
    // The form feed shows that not every control character is escaped. The high bytes are negative
    // where char is signed, so a comparison such as below 0x20 would catch them by mistake.
    QTest::newRow("form feeds and bytes above 7F are copied")
        << QByteArray("\f\xc3\xa9\x7f") << QByteArray("\f\xc3\xa9\x7f");
    // The lengths are explicit because a literal would otherwise end at its NUL. Of the 9 input
    // bytes, tab and quote grow to 4 each and CR LF to 8 together, while the other 5 stay: 4 + 4 +
    // 8 + 5 = 21.
    QTest::newRow("text after a NUL byte is escaped as well")
        << QByteArray("a\0b\tc\r\nd\"", 9) << QByteArray("a\0b\\x09c\\x0D\\x0Ad\\x22", 21);
}

void TestExportRules::escaping() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    std::string out;
    appendEscaped(out, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    QCOMPARE(bytes(out), expected);
}

// Pins that text already in the string is left alone: the tab in front stays a real tab, as a
// separator between items must, and only the new part is escaped.
void TestExportRules::escapingAppendsToWhatIsThere() {
    std::string line = "first\t";
    appendEscaped(line, "\"second\"");
    QCOMPARE(line, std::string("first\t\\x22second\\x22"));
}

void TestExportRules::outputFileName_data() {
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the extension is replaced, the name keeps its case") << "ORDERS.DB"
                                                                        << "ORDERS.txt";
    // The last point of a.b.db is the one before db, so a.b is kept and .txt follows it.
    QTest::newRow("only the last point starts the extension") << "a.b.db"
                                                              << "a.b.txt";
    QTest::newRow("a name without a point gets .txt appended") << "orders"
                                                               << "orders.txt";
    QTest::newRow("a name ending in a point loses it") << "orders."
                                                       << "orders.txt";
    QTest::newRow("a name that is all extension becomes .txt") << ".db"
                                                               << ".txt";
    // The only point lies in the folder part. Cutting there would give dir.txt and lose the name
    // itself.
    QTest::newRow("a point before the last slash is no extension") << "dir.old/orders"
                                                                   << "dir.old/orders.txt";
    QTest::newRow("a backslash is an ordinary character") << "a\\b.db"
                                                          << "a\\b.txt";
}

void TestExportRules::outputFileName() {
    QFETCH(QString, tableName);
    QFETCH(QString, expected);
    // The leading colons are needed: inside the class the plain name means this slot, which hides
    // the free function.
    QCOMPARE(QString::fromStdString(::outputFileName(tableName.toStdString())), expected);
}

void TestExportRules::destinationFolder_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    // The result always ends in exactly one separator in these rows, so a file name can be put
    // straight behind it.
    QTest::newRow("a folder gets the separator appended") << "/home/ann/out"
                                                          << "/home/ann/out/";
    QTest::newRow("a folder ending in the separator keeps it") << "/home/ann/out/"
                                                               << "/home/ann/out/";
    QTest::newRow("the root gets no second separator") << "/"
                                                       << "/";
}

void TestExportRules::destinationFolder() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(::destinationFolder(chosen.toStdString())), expected);
}

void TestExportRules::excludedTables_data() {
    QTest::addColumn<Names>("listed");
    QTest::addColumn<Names>("kept");
    // Only the first character counts here, so the tilde inside Temp~.db does no harm. The kept
    // names are deliberately not in sorted order, which would reveal a function that sorts.
    QTest::newRow("names starting with a grave accent or a tilde go, the rest keep their order")
        << Names{"b.db", "`old.db", "~Copy.db", "Temp~.db", "_Temp.db", "a.db"}
        << Names{"b.db", "Temp~.db", "_Temp.db", "a.db"};
    QTest::newRow("address.db and version.db go in any letter case")
        << Names{"ADDRESS.DB", "Address.Db", "address.db", "VERSION.DB", "version.db", "x.db"}
        << Names{"x.db"};
    // The exclusion compares the whole name. Matching a beginning, an ending or a part of it would
    // drop one or more of these.
    QTest::newRow("names that only resemble the excluded ones stay")
        << Names{"Address2.db", "address.db.db", "myversion.db",
                 "address.dbf", "my address.db", "addresses.db"}
        << Names{"Address2.db", "address.db.db", "myversion.db",
                 "address.dbf", "my address.db", "addresses.db"};
    // Guards against a loop that erases an entry and then steps forward, which would skip the
    // neighbour that moved into the gap.
    QTest::newRow("adjacent excluded names all go")
        << Names{"~a.db", "~b.db", "version.db"} << Names{};
    QTest::newRow("repeated names stay repeated") << Names{"a.db", "a.db"} << Names{"a.db", "a.db"};
    QTest::newRow("an empty list stays empty") << Names{} << Names{};
}

void TestExportRules::excludedTables() {
    QFETCH(Names, listed);
    QFETCH(Names, kept);
    // The list is changed in place, so listed holds the result from here on.
    removeExcludedTables(listed);
    QCOMPARE(listed, kept);
}

void TestExportRules::exportedColumns_data() {
    QTest::addColumn<std::vector<TFieldType>>("types");
    QTest::addColumn<Columns>("expected");
    // The results are zero-based positions in the full field list, not a renumbering: positions 1
    // and 4 are left out, which leaves 0, 2, 3.
    QTest::newRow("left-out types are passed over, the order is kept")
        << std::vector<TFieldType>{ftString, ftGraphic, ftInteger, ftMemo, ftBlob}
        << Columns{0, 2, 3};
    QTest::newRow("all thirteen exported types")
        << std::vector<TFieldType>{ftString,   ftSmallint, ftInteger, ftWord, ftBoolean,
                                   ftFloat,    ftCurrency, ftBCD,     ftDate, ftTime,
                                   ftDateTime, ftAutoInc,  ftMemo}
        << Columns{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Some of these resemble exported types, such as ftFmtMemo beside ftMemo or ftLargeint beside
    // ftInteger, yet they are left out. Moving a type between the two sets means changing both
    // rows.
    QTest::newRow("only left-out types give no column")
        << std::vector<TFieldType>{ftUnknown,     ftBytes,     ftVarBytes,  ftBlob,
                                   ftGraphic,     ftFmtMemo,   ftNativeOle, ftForeignOle,
                                   ftTypedBinary, ftCursor,    ftFixedChar, ftWideString,
                                   ftLargeint,    ftADT,       ftArray,     ftReference,
                                   ftDataSet,     ftOraBlob,   ftOraClob,   ftVariant,
                                   ftInterface,   ftIDispatch, ftGuid}
        << Columns{};
    QTest::newRow("a table without columns gives no column")
        << std::vector<TFieldType>{} << Columns{};
}

void TestExportRules::exportedColumns() {
    QFETCH(std::vector<TFieldType>, types);
    QFETCH(Columns, expected);
    TFieldDefs defs;
    // One name serves for all fields, as the expected positions depend on the types alone.
    for (TFieldType type : types) defs.Add("c", type);
    Columns columns{99};  // appended to, not replaced
    appendExportedColumns(defs, columns);
    // The entry that was there beforehand must come through in front of the new positions.
    expected.insert(expected.begin(), 99);
    QCOMPARE(columns, expected);
}

// Several errno values share one code and message, such as ENOENT, ENOTDIR and ENAMETOOLONG under
// code 3. An errno outside those groups keeps its own number as the code and appears in the
// message.
void TestExportRules::fileErrors_data() {
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("a missing folder is an invalid filename") << ENOENT << 3 << "Invalid filename";
    QTest::newRow("a file as parent folder is an invalid filename")
        << ENOTDIR << 3 << "Invalid filename";
    QTest::newRow("a too long name is an invalid filename")
        << ENAMETOOLONG << 3 << "Invalid filename";
    QTest::newRow("no permission is access denied") << EACCES << 5 << "File access denied";
    QTest::newRow("an operation not permitted is access denied")
        << EPERM << 5 << "File access denied";
    QTest::newRow("a read-only file system is access denied") << EROFS << 5 << "File access denied";
    QTest::newRow("a folder in place of the file is access denied")
        << EISDIR << 5 << "File access denied";
    QTest::newRow("the process's file limit") << EMFILE << 4 << "Too many open files";
    QTest::newRow("the system's file limit") << ENFILE << 4 << "Too many open files";
    QTest::newRow("a full disk") << ENOSPC << 101 << "Disk full";
    QTest::newRow("an exceeded quota is a full disk") << EDQUOT << 101 << "Disk full";
    QTest::newRow("any other errno is named by its number") << EBADF << EBADF << "I/O error 9";
    // EIO is 5 on Linux, the same number as the code for access denied. The message must therefore
    // be picked by the errno received; picking it by the resulting code would report a device
    // error as a denied access.
    QTest::newRow("an errno equal to the access-denied code keeps the plain message")
        << EIO << 5 << "I/O error 5";
    QTest::newRow("an errno equal to the invalid-filename code keeps the plain message")
        << ESRCH << 3 << "I/O error 3";
    QTest::newRow("an errno equal to the too-many-files code keeps the plain message")
        << EINTR << 4 << "I/O error 4";
    QTest::newRow("an errno equal to the disk-full code keeps the plain message")
        << 101 << 101 << "I/O error 101";
}

void TestExportRules::fileErrors() {
    QFETCH(int, errorNumber);
    QFETCH(int, code);
    QFETCH(QString, message);
    // The error comes back as a value and is not thrown, so it can be examined directly.
    const EInOutError error = inOutErrorFromErrno(errorNumber);
    QCOMPARE(error.ErrorCode(), code);
    QCOMPARE(QString::fromStdString(error.Message()), message);
}

QTEST_GUILESS_MAIN(TestExportRules)
#include "TestExportRules.moc"
