/*
 * Checks the csv rules on plain values, with no table or session. Each rule has a set of named
 * rows and a short test that runs one row: appendCsvField for quoting, appendStoredValueText for
 * the text of a value, CsvRecordCounter for finding record ends. The two append functions are
 * tested apart, so the texts expected of stored values carry no quotes even where a csv field
 * would need them.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "CsvQuoting.h"
#include "StoredValueText.h"

Q_DECLARE_METATYPE(TFieldType)

namespace {

TStoredValue integer(std::int64_t value) {
    return {.kind = TStoredValue::Kind::Integer, .integer = value};
}
TStoredValue real(double value) {
    return {.kind = TStoredValue::Kind::Real, .real = value};
}
// The callers pass literals, whose bytes last as long as the program, so the view stays valid
// while rows are stored and fetched.
TStoredValue text(std::string_view bytes) {
    return {.kind = TStoredValue::Kind::Text, .bytes = bytes};
}
TStoredValue blob(std::string_view bytes) {
    return {.kind = TStoredValue::Kind::Blob, .bytes = bytes};
}

}  // namespace

Q_DECLARE_METATYPE(TStoredValue)

// The rules of the csv form apart from any table: the quoting of a field,
// the text of each stored value by its field's type, and the count of the
// records of a file read back.
class TestCsvRules : public QObject {
    Q_OBJECT
private slots:
    void quoting_data();
    void quoting();
    void storedValueText_data();
    void storedValueText();
    void recordsAreCountedOutsideQuotes_data();
    void recordsAreCountedOutsideQuotes();
};

void TestCsvRules::quoting_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("nullText");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a plain text stands as it is")
        << QByteArray("abc") << QByteArray() << QByteArray("abc");
    QTest::newRow("the empty text is quoted, so it never reads as a null")
        << QByteArray("") << QByteArray() << QByteArray("\"\"");
    QTest::newRow("a comma is quoted")
        << QByteArray("a,b") << QByteArray() << QByteArray("\"a,b\"");
    // The 8 characters of the value become 12: each of its two quotes is doubled and one more is
    // put at either end.
    QTest::newRow("a double quote is doubled inside quotes")
        << QByteArray("say \"hi\"") << QByteArray() << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("a lone quote") << QByteArray("\"") << QByteArray() << QByteArray("\"\"\"\"");
    QTest::newRow("CR, LF and CR LF stay as they are, quoted")
        << QByteArray("a\rb\nc\r\nd") << QByteArray() << QByteArray("\"a\rb\nc\r\nd\"");
    // The length 8 is given because a QByteArray made from a bare literal would stop at the NUL
    // and lose the b after it.
    QTest::newRow("a tab, a backslash and a NUL need no quotes")
        << QByteArray("a\t\\x09\0b", 8) << QByteArray() << QByteArray("a\t\\x09\0b", 8);
    // Left bare, this value could not be told from a null when the file is read back.
    QTest::newRow("a value equal to the null marker is quoted")
        << QByteArray("\\N") << QByteArray("\\N") << QByteArray("\"\\N\"");
    QTest::newRow("a value that only begins like the null marker is not")
        << QByteArray("\\Nx") << QByteArray("\\N") << QByteArray("\\Nx");
    QTest::newRow("a number equal to the null marker is quoted too")
        << QByteArray("0") << QByteArray("0") << QByteArray("\"0\"");
}

void TestCsvRules::quoting() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, nullText);
    QFETCH(QByteArray, expected);
    // The text already in out shows that the field is appended and that nothing before it is
    // touched.
    std::string out = "x,";
    appendCsvField(out, std::string_view(value.constData(), static_cast<std::size_t>(value.size())),
                   nullText.toStdString());
    QCOMPARE(QByteArray::fromStdString(out), "x," + expected);
}

void TestCsvRules::storedValueText_data() {
    QTest::addColumn<TFieldType>("type");
    QTest::addColumn<TStoredValue>("value");
    QTest::addColumn<QByteArray>("expected");
    // Taking expected as a view keeps its length, so a text with a NUL inside is compared to its
    // last byte.
    const auto row = [](const char* name, TFieldType type, TStoredValue value,
                        std::string_view expected) {
        QTest::newRow(name) << type << value
                            << QByteArray(expected.data(), static_cast<qsizetype>(expected.size()));
    };
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    row("an integer at the 64-bit limit", ftLargeint, integer(INT64_MAX), "9223372036854775807");
    row("the least 64-bit integer", ftLargeint, integer(INT64_MIN), "-9223372036854775808");
    row("2^40 in an INTEGER column, as stored", ftInteger, integer(1LL << 40), "1099511627776");
    row("a boolean of 5 is 1", ftBoolean, integer(5), "1");
    row("a boolean of 0 is 0", ftBoolean, integer(0), "0");
    row("0.1 + 0.2 keeps its 17 digits", ftFloat, real(0.1 + 0.2), "0.30000000000000004");
    row("1/3", ftFloat, real(1.0 / 3), "0.3333333333333333");
    // Above 2^53 a double holds only even whole numbers, so 2^53 + 2 is exact and must come out
    // with every digit.
    row("2^53 + 2 whole", ftFloat, real(9007199254740994.0), "9007199254740994");
    row("the largest double", ftFloat, real(largest), "1.7976931348623157e+308");
    row("infinity", ftFloat, real(infinity), "Infinity");
    row("minus infinity", ftCurrency, real(-infinity), "-Infinity");
    row("a negative zero keeps its sign", ftFloat, real(-0.0), "-0");
    row("a whole float stored as an integer", ftFloat, integer(3), "3");
    // The field's type decides the notation: the largest double keeps its exponent as ftFloat,
    // while money and decimals are written out in full, 1e21 as a 1 with 21 zeros.
    row("money as a real, without an exponent", ftCurrency, real(1e21), "1000000000000000000000");
    row("a decimal real, its shortest digits", ftBCD, real(0.00015), "0.00015");
    row("a decimal real below one, no exponent", ftBCD, real(1.5e-7), "0.00000015");
    row("a decimal text with 10 places, as stored", ftBCD, text("-12.0123456789"),
        "-12.0123456789");
    row("a decimal integer", ftBCD, integer(-42), "-42");
    row("a date", ftDate, text("0001-01-01"), "0001-01-01");
    row("a time without seconds gets them", ftTime, text("13:05"), "13:05:00");
    row("a time's milliseconds without trailing zeros", ftTime, text("13:05:09.500"), "13:05:09.5");
    row("a time's full milliseconds", ftTime, text("13:05:09.123"), "13:05:09.123");
    row("a time at .000 has no fraction", ftTime, text("13:05:09.000"), "13:05:09");
    // Only trailing zeros go: .010 becomes .01, since the zero before the 1 carries value.
    row("a date-time with a T gets a blank", ftDateTime, text("2024-03-07T13:05:09.010"),
        "2024-03-07 13:05:09.01");
    row("a date-time at midnight keeps its time", ftDateTime, text("1899-12-30 00:00"),
        "1899-12-30 00:00:00");
    // This row and the three after it hold texts that do not fit the full form of their type. They
    // pass through unchanged: 25:00 gets no seconds, although 13:05 does.
    row("a date-time holding only a date, as stored", ftDateTime, text("2024-03-07"), "2024-03-07");
    row("a year after 9999, as stored", ftDate, text("10000-01-01"), "10000-01-01");
    row("a time of 25 hours, as stored", ftTime, text("25:00"), "25:00");
    row("a text in an INTEGER column, as stored", ftInteger, text("twelve"), "twelve");
    row("a real in a text column, shortest", ftString, real(0.1 + 0.2), "0.30000000000000004");
    row("a text's bytes whole", ftMemo, text(std::string_view("a\0b\r\n\xff", 6)),
        std::string_view("a\0b\r\n\xff", 6));
    // The form is a backslash and an x, then two lowercase hex digits for each byte.
    row("a blob", ftBlob, blob(std::string_view("\x00\xff\x10", 3)), "\\x00ff10");
    row("an empty blob", ftBlob, blob(""), "\\x");
    // For blob and text columns the column decides, not the stored kind: AB turns into hex here
    // and stays AB in the next row. A GUID column goes by the stored kind instead.
    row("a text in a blob column is its bytes", ftGraphic, text("AB"), "\\x4142");
    row("a blob in a text column is its bytes", ftString, blob("AB"), "AB");
    row("a GUID text", ftGuid, text("6f9619ff-8b86-d011-b42d-00c04fc964ff"),
        "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    row("a GUID blob", ftGuid, blob("\x01\x02"), "\\x0102");
    row("an untyped real", ftUnknown, real(2.5), "2.5");
}

void TestCsvRules::storedValueText() {
    QFETCH(TFieldType, type);
    QFETCH(TStoredValue, value);
    QFETCH(QByteArray, expected);
    std::string out;
    appendStoredValueText(out, type, value);
    QCOMPARE(QByteArray::fromStdString(out), expected);
}

void TestCsvRules::recordsAreCountedOutsideQuotes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<qulonglong>("lineEnds");
    // The header line counts too, so one record below it gives 2.
    QTest::newRow("one line end per record") << QByteArray("a,b\r\n1,2\r\n") << 1 << 2ULL;
    // Only the line ends after the a and at the very end count. The doubled quote in the second
    // field does not close it, so the LF behind it is still inside.
    QTest::newRow("line breaks inside quotes do not count")
        << QByteArray("a\r\n\"x\r\ny\ny\",\"\"\"\n\"\r\n") << 1 << 2ULL;
    // Single bytes split each CR LF and each doubled quote between two calls of add, so the
    // counter has to carry its state over.
    QTest::newRow("read in pieces of one byte, the same")
        << QByteArray("a\r\n\"x\r\ny\ny\",\"\"\"\n\"\r\n") << 30 << 2ULL;
}

void TestCsvRules::recordsAreCountedOutsideQuotes() {
    QFETCH(QByteArray, file);
    QFETCH(int, pieces);
    QFETCH(qulonglong, lineEnds);
    CsvRecordCounter counter;
    // pieces is a switch, not a count: 1 hands over the whole file at once, any other value one
    // byte at a time, so the 30 above means 19 calls for 19 bytes.
    const qsizetype piece = pieces == 1 ? file.size() : 1;
    for (qsizetype at = 0; at < file.size(); at += piece)
        counter.add(std::string_view(file.constData() + at,
                                     static_cast<std::size_t>(std::min(piece, file.size() - at))));
    QCOMPARE(counter.lineEnds(), lineEnds);
}

QTEST_GUILESS_MAIN(TestCsvRules)
#include "TestCsvRules.moc"
