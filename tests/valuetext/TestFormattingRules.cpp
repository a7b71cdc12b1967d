/*
 * Checks, row by row, how numbers, decimals, dates and times turn into text. The `_data` slots
 * fill tables that the slots of the same name read back with QFETCH, and each of those hands one
 * row to one formatting function and compares the text. The append functions write into a string
 * the caller owns, so some tests put text there first to see that it survives. Regional
 * differences come in through a `FormatSettings` value or a separator argument, and the slots
 * share no state, so a row can be added or moved without touching the others.
 */
#include <QtTest>
#include <cmath>
#include <limits>

#include "DateTimePicture.h"
#include "DecimalText.h"
#include "FormatSettings.h"
#include "GeneralNumberFormat.h"
#include "LongTimeFormat.h"
#include "TField.h"

Q_DECLARE_METATYPE(std::string)

namespace {

// Decodes the bytes as UTF-8, so a failed QCOMPARE prints both sides as readable text, including
// separators and names of several bytes.
QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Starts from the defaults and replaces only the members set here; whatever else `FormatSettings`
// holds keeps its default. The "hh:mm:ss" row with German settings relies on that, as no time
// separator is set here.
FormatSettings germanSettings() {
    FormatSettings s;
    s.decimalSeparator = ",";
    s.dateSeparator = ".";
    s.shortDateFormat = "dd.MM.yyyy";
    s.longTimeFormat = "hh:mm:ss";
    s.shortMonthNames = {"Jan.", "Feb.", "März",  "Apr.", "Mai",  "Juni",
                         "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};
    s.longMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // The day names begin with Sunday. 7 March 2024 is a Thursday, index 4 when Sunday is 0, which
    // gives the "Do." and "Donnerstag" that the picture rows expect.
    s.shortDayNames = {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."};
    s.longDayNames = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                      "Donnerstag", "Freitag", "Samstag"};
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot with the `_data` suffix first to
// fill its table. A renamed test must take its data slot along, or its QFETCH calls find no data.
class TestFormattingRules : public QObject {
    Q_OBJECT
private slots:
    void generalNumber_data();
    void generalNumber();
    void generalNumberAppendsToWhatIsThere();
    void decimalText_data();
    void decimalText();
    void decimalOutOfRange_data();
    void decimalOutOfRange();
    void picture_data();
    void picture();
    void pictureTextIsCutAt256Bytes();
    void longTimeFormat_data();
    void longTimeFormat();
    void separator_data();
    void separator();
};

// The expected texts keep at most 15 significant digits and drop trailing zeros. Rows on both
// sides of each limit fix where plain notation ends: 0.0001 is plain and 0.00001 is not,
// 999999999999999 is plain and 1e15 is not.
void TestFormattingRules::generalNumber_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("one half is written plainly") << 0.5 << "."
                                                 << "0.5";
    QTest::newRow("a whole number has no decimals") << 100.0 << "."
                                                    << "100";
    QTest::newRow("a negative value gets a minus sign") << -2.25 << "."
                                                        << "-2.25";
    QTest::newRow("one ten-thousandth is still plain") << 0.0001 << "."
                                                       << "0.0001";
    QTest::newRow("one hundred-thousandth turns scientific") << 0.00001 << "."
                                                             << "1E-5";
    QTest::newRow("ten to the fifteenth turns scientific") << 1e15 << "."
                                                           << "1E15";
    QTest::newRow("fifteen nines stay plain") << 999999999999999.0 << "."
                                              << "999999999999999";
    // Fifteen digits are kept, 1.23456789012345, and the sixteenth is a 6, so the last kept digit
    // goes up to 6.
    QTest::newRow("eighteen digits round at the sixteenth") << 1.23456789012345678e17 << "."
                                                            << "1.23456789012346E17";
    // The sum is stored as about 0.30000000000000004. The stray 4 is the seventeenth significant
    // digit, so rounding to fifteen leaves only zeros after the 3, and these are dropped.
    QTest::newRow("the binary error of 0.1 plus 0.2 does not show") << 0.1 + 0.2 << "."
                                                                    << "0.3";
    QTest::newRow("infinity") << inf << "."
                              << "INF";
    QTest::newRow("negative infinity") << -inf << "."
                                       << "-INF";
    QTest::newRow("not a number") << std::nan("") << "."
                                  << "NAN";
    QTest::newRow("negative zero is plain zero") << -0.0 << "."
                                                 << "0";
    QTest::newRow("a comma separator is used as given") << 0.5 << ","
                                                        << "0,5";
    QTest::newRow("a multi-byte separator is used as given") << -1.5 << "٫"
                                                             << "-1٫5";
    // The notation must be chosen after rounding. Unrounded, the value has fifteen digits before
    // the dot and would be plain; rounding carries it to 1000000000000000, which is written as
    // 1E15.
    QTest::newRow("rounding up carries into a new leading digit") << 999999999999999.9 << "."
                                                                  << "1E15";
    QTest::newRow("rounding up carries across the decimal point") << 0.9999999999999999 << "."
                                                                  << "1";
    QTest::newRow("a small scientific value keeps its digits") << -1.5e-7 << "."
                                                               << "-1.5E-7";
    QTest::newRow("the largest double") << std::numeric_limits<double>::max() << "."
                                        << "1.79769313486232E308";
    // The shortest text that reads back as this value is 5E-324. The fifteen digits expected here
    // come only from the exact binary value, 4.940656458412465…E-324, rounded at the sixteenth
    // digit.
    QTest::newRow("the smallest subnormal") << std::numeric_limits<double>::denorm_min() << "."
                                            << "4.94065645841247E-324";
    // Its exact digits run 4.89526435833119499…; rounded to 18 digits first,
    // they would read …500 and round the wrong way.
    QTest::newRow("a tail just below one half at the sixteenth digit is cut")
        << 4.895264358331195 << "."
        << "4.89526435833119";
    // Its shortest text, 100.0010000000005, is a half at the sixteenth digit;
    // the exact value, 100.00100000000050215…, lies above it.
    QTest::newRow("a value just above one half at the sixteenth digit rounds up")
        << 100.0010000000005 << "."
        << "100.001000000001";
    QTest::newRow("digits between the dot and the fifteenth") << 1234.5678 << "."
                                                              << "1234.5678";
    // Significant digits count from the first one that is not zero, so the zero after the dot uses
    // up none of the fifteen: 1.23456789012345|67 rounds up to end in 6.
    QTest::newRow("a value below one with a long fraction") << 0.012345678901234567 << "."
                                                            << "0.0123456789012346";
}

void TestFormattingRules::generalNumber() {
    QFETCH(double, value);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    std::string out;
    appendGeneralNumber(out, value, separator.toStdString());
    QCOMPARE(text(out), expected);
}

// Text already in the string must stay in front. An implementation that assigns instead of
// appending passes the table above, where the string starts empty, and fails here.
void TestFormattingRules::generalNumberAppendsToWhatIsThere() {
    std::string out = "x";
    appendGeneralNumber(out, 12.5, ".");
    QCOMPARE(out, std::string("x12.5"));
}

// A value is its digits divided by ten to the power of scale, with the sign held apart: "1250"
// with scale 2 is 12.50. The expected texts round to four decimals, a tie going to the even
// neighbour, and drop trailing zeros.
void TestFormattingRules::decimalText_data() {
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trailing zeros of the fraction go") << false << "1250" << 2 << "."
                                                       << "12.5";
    QTest::newRow("a whole number has no fraction") << false << "100" << 0 << "."
                                                    << "100";
    QTest::newRow("a negative value below one keeps its zero") << true << "5" << 2 << "."
                                                               << "-0.05";
    QTest::newRow("half a ten-thousandth rounds to the even zero") << false << "5" << 5 << "."
                                                                   << "0";
    // 0.00015 is 1.5 ten-thousandths, a tie between 1 and 2. The next row is 2.5, a tie between 2
    // and 3. Both end at the even 2, whereas rounding halves up would give 3 for the second.
    QTest::newRow("one and a half ten-thousandths round to the even two")
        << false << "15" << 5 << "."
        << "0.0002";
    QTest::newRow("two and a half ten-thousandths round to the even two")
        << false << "25" << 5 << "."
        << "0.0002";
    // The value is 2.50001 ten-thousandths. The first dropped digit alone, a 5, looks like a tie
    // and would give the even 2; the 1 at the far end makes it more than half, so all dropped
    // digits count.
    QTest::newRow("just above halfway rounds up") << false << "250001" << 9 << "."
                                                  << "0.0003";
    // The value is 1.49999 ten-thousandths. Rounding one digit at a time would first make it 1.5
    // and then 2, so the dropped digits must be judged together.
    QTest::newRow("just below halfway rounds down") << false << "149999" << 9 << "."
                                                    << "0.0001";
    QTest::newRow("a negative value that rounds to zero has no sign") << true << "4" << 5 << "."
                                                                      << "0";
    // The value is 12345.5 ten-thousandths below zero. The tie is settled on the amount without
    // its sign, from the odd 12345 to the even 12346.
    QTest::newRow("a negative halfway value rounds to even as well") << true << "123455" << 5 << "."
                                                                     << "-1.2346";
    // 9.99995 is 99999.5 ten-thousandths, which rounds to 100000. The carry adds a digit before
    // the dot and leaves a fraction of zeros, which is dropped.
    QTest::newRow("rounding carries into the integer part") << false << "999995" << 5 << "."
                                                            << "10";
    // A range check by the length of the digit string would refuse this value, though it is only
    // 1.2.
    QTest::newRow("leading zeros of the digits do not count")
        << false << "0000000000000000000000000012" << 1 << "."
        << "1.2";
    // Thirty-six places have to be dropped from a string of one digit, so the code must not count
    // on there being as many digits as places.
    QTest::newRow("digits far below the fourth decimal round to zero") << false << "9" << 40 << "."
                                                                       << "0";
    QTest::newRow("a comma separator") << false << "125" << 1 << ","
                                       << "12,5";
    // The count of ten-thousandths must fit a signed 64-bit integer. This is its largest value,
    // two to the 63rd less one; the next row is its lowest, whose amount is one larger, so the two
    // signs have different limits.
    QTest::newRow("the largest count that fits") << false << "9223372036854775807" << 4 << "."
                                                 << "922337203685477.5807";
    QTest::newRow("the most negative count that fits") << true << "9223372036854775808" << 4 << "."
                                                       << "-922337203685477.5808";
    // Four places are dropped: 9223372036854775807|4999 rounds down to the largest count. The
    // range must be judged after rounding.
    QTest::newRow("a value that rounds down to the largest count fits")
        << false << "92233720368547758074999" << 8 << "."
        << "922337203685477.5807";
    QTest::newRow("zero") << false << "0" << 0 << "."
                          << "0";
}

// The ">" put in first shows that the text is appended, and the return value must report success.
void TestFormattingRules::decimalText() {
    QFETCH(bool, negative);
    QFETCH(QString, digits);
    QFETCH(int, scale);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    std::string out = ">";
    QVERIFY(appendDecimalText(out, TDecimal{negative, digits.toStdString(), scale},
                              separator.toStdString()));
    QCOMPARE(text(out), ">" + expected);
}

void TestFormattingRules::decimalOutOfRange_data() {
    QTest::addColumn<bool>("negative");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("scale");
    QTest::newRow("two to the 63rd ten-thousandths") << false << "9223372036854775808" << 4;
    QTest::newRow("one below minus two to the 63rd ten-thousandths")
        << true << "9223372036854775809" << 4;
    // One place is dropped: 9223372036854775807|5 is a tie, and the odd count goes up to two to
    // the 63rd, one past the limit. It is the counterpart of the row above that rounds down and
    // fits.
    QTest::newRow("a value that rounds up past the largest count")
        << false << "92233720368547758075" << 5;
    QTest::newRow("a value beyond even unsigned 64 bits")
        << false << "123456789012345678901234" << 0;
    // The digits fit 64 bits easily as given. Scaling to ten-thousandths adds four zeros, and
    // 9223372036854780000 is past the largest count, so the padding needs the range check too.
    QTest::newRow("a whole number padded past the range") << false << "922337203685478" << 0;
}

// A refused value returns false and leaves the string as it was, so nothing may be appended before
// the range is known to hold.
void TestFormattingRules::decimalOutOfRange() {
    QFETCH(bool, negative);
    QFETCH(QString, digits);
    QFETCH(int, scale);
    std::string out = "kept";
    QVERIFY(!appendDecimalText(out, TDecimal{negative, digits.toStdString(), scale}, "."));
    QCOMPARE(out, std::string("kept"));
}

void TestFormattingRules::picture_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("german");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("millisecond");
    QTest::addColumn<QString>("expected");
    // The numbers follow the order year, month, day, hour, minute, second, millisecond. Picture
    // and expected text are decoded as UTF-8, since several rows hold characters of more than one
    // byte.
    auto row = [](const char* name, const char* picture, bool german, int y, int mo, int d, int h,
                  int mi, int s, int ms, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(picture) << german << y << mo << d << h << mi << s
                            << ms << QString::fromUtf8(expected);
    };
    row("the default short date has no leading zeros", "m/d/yy", false, 2024, 3, 7, 0, 0, 0, 0,
        "3/7/24");
    row("a German date with dots and a four-digit year", "dd.MM.yyyy", true, 2024, 3, 7, 0, 0, 0, 0,
        "07.03.2024");
    row("the slash is the date separator, whatever it is", "yyyy/MM/dd", true, 2024, 3, 7, 0, 0, 0,
        0, "2024.03.07");
    row("a single y gives two digits as well", "y", false, 2005, 1, 1, 0, 0, 0, 0, "05");
    row("three y give the four-digit year", "yyy", false, 987, 1, 1, 0, 0, 0, 0, "0987");
    row("month and day names, short and full", "ddd dddd mmm mmmm", true, 2024, 3, 7, 0, 0, 0, 0,
        "Do. Donnerstag März März");
    row("letters count in any case", "DdDd, MmMm D", false, 2024, 12, 29, 0, 0, 0, 0,
        "Sunday, December 29");
    row("the first day of the calendar is a Monday", "dddd", false, 1, 1, 1, 0, 0, 0, 0, "Monday");
    row("long runs give the full names", "ddddd mmmmmm", false, 2000, 2, 29, 0, 0, 0, 0,
        "Tuesday February");
    // Either kind of quote mark works and is itself left out. Unquoted, the d of "de" would become
    // the day and "mm/yy" a month and year.
    row("quoted text is written as it stands", "d 'de' mmmm \"mm/yy\"", false, 2024, 3, 7, 0, 0, 0,
        0, "7 de March mm/yy");
    row("an unclosed quote runs to the end", "d 'h:m", false, 2024, 3, 7, 0, 0, 0, 0, "7 h:m");
    row("other characters and bytes are themselves", "d-m x ä", false, 2024, 3, 7, 0, 0, 0, 0,
        "7-3 x ä");
    row("m after an hour is minutes, with the separator between", "h:m", false, 2024, 3, 7, 9, 5, 0,
        0, "9:5");
    row("m after a quoted text after the hour is still minutes", "hh'h'mm", false, 2024, 3, 7, 9, 5,
        0, 0, "09h05");
    // The first mm follows an hour and gives the minutes, 05. The second follows a day, which ends
    // the hour's hold on m, and gives the month, 03.
    row("m after another element is the month again", "h:mm:ss d.mm", false, 2024, 3, 7, 9, 5, 7, 0,
        "9:05:07 7.03");
    row("mmm after an hour is still the month name", "h mmm", false, 2024, 3, 7, 9, 5, 0, 0,
        "9 Mar");
    row("n is minutes anywhere", "n nn", false, 2024, 3, 7, 9, 5, 0, 0, "5 05");
    row("a longer hour run counts as two digits", "hhhh", false, 2024, 3, 7, 9, 0, 0, 0, "09");
    row("seconds are cut, never rounded", "hh:nn:ss", false, 2024, 3, 7, 23, 59, 59, 999,
        "23:59:59");
    row("the German separator and a 24-hour clock", "hh:mm:ss", true, 2024, 3, 7, 13, 4, 5, 0,
        "13:04:05");
    // The marker stands after the hour yet changes how it is written: hour 0 becomes 12. The
    // picture has to be searched for a marker before its first hour is written.
    row("midnight on a 12-hour clock is 12 am", "h:mm:ss AMPM", false, 2024, 3, 7, 0, 0, 0, 0,
        "12:00:00 am");
    row("noon on a 12-hour clock is 12 pm", "h:mm:ss AMPM", false, 2024, 3, 7, 12, 0, 0, 0,
        "12:00:00 pm");
    row("one in the afternoon is 1 pm", "h:mm:ss AMPM", false, 2024, 3, 7, 13, 0, 0, 0,
        "1:00:00 pm");
    row("just before noon is 11 am", "h:mm:ss AMPM", false, 2024, 3, 7, 11, 59, 59, 0,
        "11:59:59 am");
    row("the marker before the hour at midnight", "AMPM h:mm:ss", false, 2024, 3, 7, 0, 30, 0, 0,
        "am 12:30:00");
    // The marker is recognised in small letters too. Between it and the minutes stands the hour,
    // so mm is still 30 minutes and not the month.
    row("the marker before the hour at one in the afternoon", "ampm hh:mm:ss", false, 2024, 3, 7,
        13, 30, 0, 0, "pm 01:30:00");
    row("without a marker the hour runs to 23", "h:mm", false, 2024, 3, 7, 23, 1, 0, 0, "23:01");
    // The search for a marker must skip quoted text; otherwise hour 13 would come out as 1.
    row("a quoted AMPM is text and keeps the 24-hour clock", "h 'AMPM'", false, 2024, 3, 7, 13, 0,
        0, 0, "13 AMPM");
}

void TestFormattingRules::picture() {
    QFETCH(QString, picture);
    QFETCH(bool, german);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(int, millisecond);
    QFETCH(QString, expected);
    const FormatSettings settings = german ? germanSettings() : FormatSettings{};
    std::string out;
    appendDateTimePicture(out, picture.toStdString(), TDateParts{year, month, day},
                          TTimeParts{hour, minute, second, millisecond}, settings);
    QCOMPARE(QString::fromStdString(out), expected);
}

void TestFormattingRules::pictureTextIsCutAt256Bytes() {
    FormatSettings settings;
    // Two names of 128 bytes and a blank: the second ä would take bytes 256
    // and 257, so the text ends before it; what stood in out stays.
    const std::string name = std::string(126, 'x') + "ä";
    // Index 0 is January, while the date below counts months from 1.
    settings.longMonthNames[0] = name;
    std::string out = "12";
    // The first name and the blank take 129 bytes and the 126 x make 255, so a two-byte letter no
    // longer fits in 256. With the "12" the string is 257 bytes long, so the limit counts only the
    // text the picture adds.
    appendDateTimePicture(out, "mmmm mmmm", TDateParts{2024, 1, 1}, TTimeParts{}, settings);
    QCOMPARE(out, "12" + name + " " + std::string(126, 'x'));
}

// The results are themselves pictures in the notation of the table above, where mm directly after
// the hour means minutes.
void TestFormattingRules::longTimeFormat_data() {
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<bool>("twelveHour");
    QTest::addColumn<bool>("markerBefore");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the defaults give a 12-hour clock with the marker after")
        << false << true << false << "h:mm:ss AMPM";
    QTest::newRow("a leading zero doubles the hour") << true << true << false << "hh:mm:ss AMPM";
    QTest::newRow("the marker before the hour") << false << true << true << "AMPM h:mm:ss";
    QTest::newRow("a 24-hour clock has no marker, wherever it would stand")
        << true << false << true << "hh:mm:ss";
}

void TestFormattingRules::longTimeFormat() {
    QFETCH(bool, leadingZero);
    QFETCH(bool, twelveHour);
    QFETCH(bool, markerBefore);
    QFETCH(QString, expected);
    QCOMPARE(text(buildLongTimeFormat(leadingZero, twelveHour, markerBefore)), expected);
}

void TestFormattingRules::separator_data() {
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a single character is taken") << ","
                                                 << ",";
    // This character takes two bytes in UTF-8, so the length must be counted in characters; a
    // check for one byte would replace it with the default.
    QTest::newRow("a single character of several bytes is taken") << "٫"
                                                                  << "٫";
    QTest::newRow("two characters fall back to the default") << ". "
                                                             << ".";
    QTest::newRow("an empty separator falls back to the default") << ""
                                                                  << ".";
}

void TestFormattingRules::separator() {
    QFETCH(QString, read);
    QFETCH(QString, expected);
    QCOMPARE(text(separatorOrDefault(read.toStdString(), ".")), expected);
}

// The generated main creates no GUI application, so the tests run without a display. The moc
// include after it is needed because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestFormattingRules)
#include "TestFormattingRules.moc"
