/*
 * Writes small tables, reads them back through the engine and compares the text that valueText
 * gives for their fields, byte by byte. The fixture is made anew for each data row; a test adds
 * its table to it and then calls valueTexts, which opens the table by alias and name and walks it
 * to the end. The table must therefore be added first, and the fixture must live until the reading
 * is done. The rows cover the column types under default, German and ISO settings, and further
 * tests cover long strings and decimals out of range.
 */
#include <QtTest>
#include <memory>

#include "Exceptions.h"
#include "FormatSettings.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "ValueText.h"
#include "datalayer/EngineSession.h"

using Rows = std::vector<std::vector<FixtureValue>>;

// Lets the test tables carry these types, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(FormatSettings)

namespace {

// The rows below give their values in this order. Twelve columns make eleven bars in an expected
// record, as the row of nulls shows.
const std::vector<FixtureColumn> kColumns = {
    {"S", "VARCHAR(20)"}, {"I", "SMALLINT"},  {"W", "WORD"},          {"B", "BOOLEAN"},
    {"F", "FLOAT"},       {"C", "MONEY"},     {"D", "DECIMAL(10,4)"}, {"Da", "DATE"},
    {"T", "TIME"},        {"Dt", "DATETIME"}, {"M", "MEMO"},          {"A", "AUTOINC"}};

// Settings not assigned here keep the defaults of FormatSettings.
FormatSettings germanSettings() {
    FormatSettings settings;
    settings.decimalSeparator = ",";
    settings.dateSeparator = ".";
    settings.shortDateFormat = "dd.mm.yyyy";
    settings.longTimeFormat = "hh:mm:ss";
    return settings;
}

// The value texts of every record of table, fields joined by "|", records by
// "\n", each read through one scratch buffer as a run does.
QByteArray valueTexts(const std::string& table, const FormatSettings& settings) {
    EngineSession session;
    session.SetActive(true);
    // Declared after the session, so the table is destroyed before the session that created it.
    std::unique_ptr<TTable> t = session.CreateTable();
    t->SetDatabaseName("UserData");
    t->SetTableName(table);
    t->SetActive(true);
    const ValueFormat format(settings);
    std::string scratch;
    QByteArray all;
    for (; !t->Eof(); t->Next()) {
        if (!all.isEmpty()) all += '\n';
        for (int i = 0; i < t->FieldCount(); ++i) {
            if (i > 0) all += '|';
            const std::string_view text = valueText(t->Fields(i), format, scratch);
            // The text is copied with its length, so NUL bytes inside a memo survive, and it is
            // copied before the next call can reuse scratch.
            all += QByteArray(text.data(), static_cast<qsizetype>(text.size()));
        }
    }
    return all;
}

}  // namespace

class TestValueText : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyExportedType_data();
    void everyExportedType();
    void aStringIsCutAtItsFirstNulAndAt8192BytesOfWholeCharacters();
    void aDecimalOutOfRangeNamesTheField_data();
    void aDecimalOutOfRangeNamesTheField();

private:
    std::unique_ptr<TableFixture> fixture_;
};

// Qt Test calls this before each data row, so each row can add a values.db of its own.
void TestValueText::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void TestValueText::cleanup() {
    fixture_.reset();
}

void TestValueText::everyExportedType_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<FormatSettings>("settings");
    QTest::addColumn<QByteArray>("expected");
    using I = std::int64_t;
    using S = std::string;
    const FixtureValue null = std::monostate{};
    QTest::newRow("nulls give empty texts, whatever the type")
        << Rows{std::vector<FixtureValue>(kColumns.size(), null)} << FormatSettings{}
        << QByteArray("|||||||||||");
    // Fractions of a second are dropped, not rounded: 00:00:00.999 is still 12:00:00 am. A
    // date-time that falls on midnight after this loses its time and shows the date alone. A
    // boolean is True for 65535 as well as for 1.
    QTest::newRow("a record at midnight and just after, under the defaults")
        << Rows{{S("Ann"), I{-32768}, I{65535}, I{65535}, 0.5, -2.25, S("12.50"), S("2024-03-07"),
                 S("00:00:00.999"), S("2024-03-07 00:00:00.999"), S("one\r\ntwo"), I{1}}}
        << FormatSettings{}
        << QByteArray(
               "Ann|-32768|65535|True|0.5|-2.25|12.5|3/7/24|12:00:00 am|3/7/24|"
               "one\r\ntwo|1");
    // The sum 0.1 + 0.2 is slightly above 0.3 as a double, and the text must not show that. A
    // decimal keeps four places, so 0.00015 becomes 0.0002. An empty string reads the same as a
    // null.
    QTest::newRow("a record at noon and one in the afternoon, under the defaults")
        << Rows{{S(""), I{0}, I{0}, I{0}, 1e15, 0.1 + 0.2, S("0.00015"), S("1999-12-31"),
                 S("13:05:09"), S("2024-03-07 12:00:00"), S(""), I{2}}}
        << FormatSettings{}
        << QByteArray("|0|0|False|1E15|0.3|0.0002|12/31/99|1:05:09 pm|3/7/24 12:00:00 pm||2");
    // Whole numbers in the FLOAT and MONEY columns get no decimal point, and the decimal comes out
    // the same from a double as from text. A T between date and time is accepted like a blank.
    QTest::newRow("numbers stored the other way round and a negative boolean")
        << Rows{{S("x"), I{7}, I{0}, I{-1}, I{100}, I{3}, 0.00015, S("2024-01-01"), S("23:59"),
                 S("2024-01-01T00:00:01"), S("m"), I{3}}}
        << FormatSettings{}
        << QByteArray("x|7|0|True|100|3|0.0002|1/1/24|11:59:00 pm|1/1/24 12:00:01 am|m|3");
    // The comma is used in all three fractional types, and 1234,5 shows that thousands are not
    // grouped.
    QTest::newRow("German settings: comma, dotted date, 24-hour clock")
        << Rows{{S("ä"), I{1}, I{2}, I{1}, 0.5, 1234.5, S("-0.05"), S("2024-03-07"),
                 S("08:05:09.500"), S("2024-03-07 13:00:00"), S("ü"), I{4}}}
        << germanSettings()
        << QByteArray("ä|1|2|True|0,5|1234,5|-0,05|07.03.2024|08:05:09|07.03.2024 13:00:00|ü|4");
    QTest::newRow("ISO settings in place of the German ones: the same record, a point, ISO dates")
        << Rows{{S("ä"), I{1}, I{2}, I{1}, 0.5, 1234.5, S("-0.05"), S("2024-03-07"),
                 S("08:05:09.500"), S("2024-03-07 13:00:00"), S("ü"), I{4}}}
        << isoFormatSettings()
        << QByteArray("ä|1|2|True|0.5|1234.5|-0.05|2024-03-07|08:05:09|2024-03-07 13:00:00|ü|4");
    // Unlike under the defaults, a date-time at midnight is written in full, and the year 99 is
    // padded to four digits.
    QTest::newRow("ISO settings: midnight keeps its time, a time without seconds gets them")
        << Rows{{S("x"), I{0}, I{0}, I{0}, 1e15, 0.1 + 0.2, S("0.00015"), S("0099-01-02"),
                 S("00:00"), S("2024-01-01T00:00:00"), S("m"), I{5}}}
        << isoFormatSettings()
        << QByteArray("x|0|0|False|1E15|0.3|0.0002|0099-01-02|00:00:00|2024-01-01 00:00:00|m|5");
    // 2.00005 gives 2 while 0.00015 gives 0.0002: both fit rounding a half to the even neighbour,
    // 20000.5 to 20000 and 1.5 to 2 ten-thousandths. 23:59:59.999 must not roll over into the next
    // day.
    QTest::newRow("ISO settings: noon and afternoon on a 24-hour clock, milliseconds dropped")
        << Rows{{S(""), I{-1}, I{1}, I{1}, -0.25, 12.345, S("2.00005"), S("1999-12-31"),
                 S("12:00:00"), S("2024-03-07 23:59:59.999"), S(""), I{6}}}
        << isoFormatSettings()
        << QByteArray("|-1|1|True|-0.25|12.345|2|1999-12-31|12:00:00|2024-03-07 23:59:59||6");
}

void TestValueText::everyExportedType() {
    QFETCH(Rows, rows);
    QFETCH(FormatSettings, settings);
    QFETCH(QByteArray, expected);
    fixture_->addTable("values.db", kColumns, rows);
    QCOMPARE(valueTexts("values.db", settings), expected);
}

// The cut applies to the VARCHAR column only; the memo beside it holds the same value and must
// come back whole. The declared 20 characters do not limit the text.
void TestValueText::aStringIsCutAtItsFirstNulAndAt8192BytesOfWholeCharacters() {
    const std::string long9000(9000, 'x');
    // The second byte of the "ä" would be byte 8193: the string ends before
    // the "ä", never inside it.
    const std::string umlautAcross = std::string(8191, 'x') + "äöü";
    fixture_->addTable("texts.db", {{"S", "VARCHAR(20)"}, {"M", "MEMO"}},
                       {{std::string("ab\0cd", 5), std::string("ab\0cd", 5)},
                        {long9000, long9000},
                        {umlautAcross, umlautAcross}});
    const QByteArray all = valueTexts("texts.db", FormatSettings{});
    // The length 9 is needed because the literal contains a NUL: 2 bytes, the bar, 5 bytes and the
    // line break.
    QCOMPARE(all, QByteArray("ab|ab\0cd\n", 9) + QByteArray(8192, 'x') + '|' +
                      QByteArray(9000, 'x') + '\n' + QByteArray(8191, 'x') + '|' +
                      QByteArray::fromStdString(umlautAcross));
}

void TestValueText::aDecimalOutOfRangeNamesTheField_data() {
    // A DECIMAL column's affinity keeps no more than 15 digits of a number, so
    // the exact edges of the range are left to the rule's own tests.
    QTest::addColumn<QString>("stored");
    // 922337203685478 times 10000 is 9223372036854780000, which exceeds two to the 63rd by 4192.
    QTest::newRow("a count just above two to the 63rd ten-thousandths") << "922337203685478";
    QTest::newRow("a count just below minus two to the 63rd ten-thousandths") << "-922337203685478";
}

void TestValueText::aDecimalOutOfRangeNamesTheField() {
    QFETCH(QString, stored);
    fixture_->addTable("big.db", {{"Amount", "DECIMAL(20,4)"}}, {{stored.toStdString()}});
    try {
        // The result is ignored, since reading the field has to throw; the line after it is
        // reached only if nothing was thrown.
        valueTexts("big.db", FormatSettings{});
        QFAIL("no EOverflow");
    } catch (const EOverflow& e) {
        QCOMPARE(e.Message(), std::string("Value of field 'Amount' is out of range"));
    }
}

READER_AWARE_TEST_MAIN(TestValueText)
#include "TestValueText.moc"
