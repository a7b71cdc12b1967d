/*
 * Turns Qt locales into FormatSettings and checks them in two steps: first the separators,
 * pictures and markers one by one, then a date and time rendered from them with
 * appendDateTimePicture, so that a picture which looks right but renders wrong still fails. Month
 * and day names are checked apart, with German. A last table checks how a Qt date format is
 * rewritten as a picture. Qt Test runs a slot once for each row that its _data slot adds, and the
 * columns are fetched by name.
 */
#include <QtTest>

#include "DateTimePicture.h"
#include "RegionalSettings.h"
#include "TField.h"

class TestRegionalSettings : public QObject {
    Q_OBJECT
private slots:
    void readFromLocale_data();
    void readFromLocale();
    void namesFromLocale();
    void datePictureFromQt_data();
    void datePictureFromQt();
};

namespace {

// fromStdString decodes UTF-8, so the comparisons are made on characters and a failure prints
// readable text.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void TestRegionalSettings::readFromLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("decimalSeparator");
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("timeSeparator");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<QString>("am");
    QTest::addColumn<QString>("pm");
    QTest::addColumn<QString>("afternoon");
    // afternoon: 7 March 2024, 13:05:09.750, as short date, blank, long time.
    QTest::newRow("US English: 12-hour clock with the marker after the seconds")
        << "en_US"
        << "."
        << "/"
        << ":"
        << "m/d/yy"
        << "h:mm:ss AMPM"
        << "AM"
        << "PM"
        << "3/7/24 1:05:09 PM";
    // Doubled letters pad, so 7 March gives 07.03. The markers are filled in from the locale even
    // though this picture has no AMPM and the hour stays 13.
    QTest::newRow("German: comma, dotted date, 24-hour clock with leading zero")
        << "de_DE"
        << ","
        << "."
        << ":"
        << "dd.mm.yy"
        << "hh:mm:ss"
        << "AM"
        << "PM"
        << "07.03.24 13:05:09";
    // AMPM switches the hour to the 12-hour clock even when it stands before it: 13 becomes 1.
    QTest::newRow("Korean: the marker before the hour, separators past the blanks")
        << "ko_KR"
        << "."
        << "."
        << ":"
        << "yy. m. d."
        << "AMPM h:mm:ss"
        << "오전"
        << "오후"
        << "24. 3. 7. 오후 1:05:09";
    // The right-to-left mark U+200F stands before each slash. It belongs to the picture, not to
    // the date separator, which is the slash alone.
    QTest::newRow("Arabic: a two-byte decimal separator, direction marks kept in the date")
        << "ar_EG"
        << "٫"
        << "/"
        << ":"
        << "d\u200F/m\u200F/yyyy"
        << "h:mm:ss AMPM"
        << "ص"
        << "م"
        << "7\u200F/3\u200F/2024 1:05:09 م";
    QTest::newRow("Canadian French: words between the time elements leave the default separator")
        << "fr_CA"
        << ","
        << "-"
        << ":"
        << "yyyy-mm-dd"
        << "hh:mm:ss"
        << "a.m."
        << "p.m."
        << "2024-03-07 13:05:09";
    // The picture keeps its colons while the separator is a dot: a colon in a picture stands for
    // the time separator, so hh:mm:ss style pictures render here as 13.05.09.
    QTest::newRow("Finnish: dots as time separator") << "fi_FI"
                                                     << ","
                                                     << "."
                                                     << "."
                                                     << "d.m.yyyy"
                                                     << "h:mm:ss"
                                                     << "ap."
                                                     << "ip."
                                                     << "7.3.2024 13.05.09";
}

void TestRegionalSettings::readFromLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, decimalSeparator);
    QFETCH(QString, dateSeparator);
    QFETCH(QString, timeSeparator);
    QFETCH(QString, shortDate);
    QFETCH(QString, longTime);
    QFETCH(QString, am);
    QFETCH(QString, pm);
    QFETCH(QString, afternoon);

    // The locale is named outright, so the result does not depend on the machine's own regional
    // settings.
    const FormatSettings settings = readRegionalSettings(QLocale(locale));
    QCOMPARE(qs(settings.decimalSeparator), decimalSeparator);
    QCOMPARE(qs(settings.dateSeparator), dateSeparator);
    QCOMPARE(qs(settings.timeSeparator), timeSeparator);
    QCOMPARE(qs(settings.shortDateFormat), shortDate);
    QCOMPARE(qs(settings.longTimeFormat), longTime);
    QCOMPARE(qs(settings.timeAMString), am);
    QCOMPARE(qs(settings.timePMString), pm);

    std::string text;
    // Day, month, minute and second have one digit, which shows whether each is padded; hour 13
    // tells the two clocks apart, and the 750 milliseconds must not show up in the text.
    const TDateParts date{2024, 3, 7};
    const TTimeParts time{13, 5, 9, 750};
    appendDateTimePicture(text, settings.shortDateFormat, date, time, settings);
    text += ' ';
    appendDateTimePicture(text, settings.longTimeFormat, date, time, settings);
    QCOMPARE(qs(text), afternoon);
}

void TestRegionalSettings::namesFromLocale() {
    // The name arrays count from zero: index 2 is March and 11 December. Days begin with Sunday at
    // 0, while Qt numbers them from Monday as 1 to Sunday as 7.
    const FormatSettings german = readRegionalSettings(QLocale("de_DE"));
    QCOMPARE(qs(german.shortMonthNames[2]), QString("März"));
    QCOMPARE(qs(german.longMonthNames[11]), QString("Dezember"));
    QCOMPARE(qs(german.shortDayNames[0]), QString("So."));
    QCOMPARE(qs(german.longDayNames[0]), QString("Sonntag"));
    QCOMPARE(qs(german.longDayNames[6]), QString("Samstag"));

    std::string text;
    // Only year, month and day are passed in, so the day name has to be worked out from the date:
    // 10 March 2024 is a Sunday.
    appendDateTimePicture(text, "dddd, d. mmmm yyyy", TDateParts{2024, 3, 10}, TTimeParts{},
                          german);
    QCOMPARE(qs(text), QString("Sonntag, 10. März 2024"));
}

void TestRegionalSettings::datePictureFromQt_data() {
    QTest::addColumn<QString>("qtFormat");
    QTest::addColumn<QString>("picture");
    QTest::newRow("month letters become lower case") << "M/d/yy"
                                                     << "m/d/yy";
    QTest::newRow("names and four-digit years carry over") << "dddd, MMMM d, yyyy"
                                                           << "dddd, mmmm d, yyyy";
    QTest::newRow("quoted words stay quoted") << "d 'de' MMMM 'de' yyyy"
                                              << "d \"de\" mmmm \"de\" yyyy";
    QTest::newRow("quoted letters that are no elements need no quotes") << "d.MM.yy 'г'."
                                                                        << "d.mm.yy г.";
    // Unquoted, the slash would be replaced by the date separator: with a dot as separator, 7
    // March would come out as 7.3 instead of 7/3.
    QTest::newRow("a quoted slash stays a slash, not the date separator") << "d'/'M"
                                                                          << "d\"/\"m";
    QTest::newRow("an unquoted letter that is no Qt element is quoted") << "B d"
                                                                        << "\"B\" d";
    QTest::newRow("a doubled quote is one quote character") << "d''M"
                                                            << "d\"'\"m";
    // Double quotes cannot enclose a double quote, hence the other kind here.
    QTest::newRow("a double quote is quoted with single quotes") << "d\"M"
                                                                 << "d'\"'m";
    QTest::newRow("a lone y is a letter, as Qt reads it") << "y-M"
                                                          << "\"y\"-m";
    // The longest element is taken first: four y make the year, and the fifth is left over as a
    // plain letter.
    QTest::newRow("Qt's five y are a year and a letter") << "yyyyy"
                                                         << "yyyy\"y\"";
    // The empty pair of quotes ends the first run. Without it the picture would hold five d in a
    // row, and the day name and the day could not be told apart.
    QTest::newRow("Qt's five d are a day name and a day, kept apart") << "ddddd"
                                                                      << "dddd\"\"d";
    QTest::newRow("an empty format gives an empty picture") << ""
                                                            << "";
}

void TestRegionalSettings::datePictureFromQt() {
    QFETCH(QString, qtFormat);
    QFETCH(QString, picture);
    QCOMPARE(qs(datePictureFromQtFormat(qtFormat)), picture);
}

QTEST_GUILESS_MAIN(TestRegionalSettings)
#include "TestRegionalSettings.moc"
