#include <QtTest>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ManyDoubles.h"
#include "ShortestScientific.h"

// The short way to a double's shortest digits must give, byte for byte, what
// the standard library gives: the csv form and the decimal fields' values
// rest on those digits.
class TestShortestScientific : public QObject {
    Q_OBJECT
private slots:
    void givesWhatTheStandardLibraryGives_data();
    void givesWhatTheStandardLibraryGives();
    void agreesOnManyShortDecimalsAndOnAnyBits();
    void refusesARangeTooShort();
};

namespace {

std::string standardText(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    return std::string(text, end.ptr);
}

std::string shortText(double value) {
    char text[64];
    const auto end = shortestScientific(text, text + sizeof text, value);
    return end.ec == std::errc() ? std::string(text, end.ptr) : std::string("(error)");
}

}  // namespace

void TestShortestScientific::givesWhatTheStandardLibraryGives_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("a price") << 12345.45;
    QTest::newRow("a negative amount") << -0.1;
    QTest::newRow("an integer with trailing zeros") << 1200.0;
    QTest::newRow("one") << 1.0;
    QTest::newRow("a third, which has no short decimal") << 1.0 / 3.0;
    QTest::newRow("0.1 + 0.2, one unit above 0.3") << 0.1 + 0.2;
    QTest::newRow("the smallest value taken the short way") << 1e-4;
    QTest::newRow("just below it") << 9.9999e-5;
    QTest::newRow("the largest exact integer below 2^52") << 4503599627370495.0;
    QTest::newRow("2^52") << 4503599627370496.0;
    QTest::newRow("seven places") << 0.1234567;
    QTest::newRow("eight places") << 0.12345678;
    QTest::newRow("a product of a count and a price") << 999999.0 * 0.37;
    QTest::newRow("just below ten") << std::nextafter(10.0, 0.0);
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative zero") << -0.0;
    QTest::newRow("the smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("the largest double") << std::numeric_limits<double>::max();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TestShortestScientific::givesWhatTheStandardLibraryGives() {
    QFETCH(double, value);
    QCOMPARE(shortText(value), standardText(value));
}

void TestShortestScientific::agreesOnManyShortDecimalsAndOnAnyBits() {
    forManyDoubles([](double value) {
        if (shortText(value) == standardText(value)) return true;
        QTest::qFail(qPrintable(QString("the value the standard library writes as %1 gives %2")
                                    .arg(QString::fromStdString(standardText(value)),
                                         QString::fromStdString(shortText(value)))),
                     __FILE__, __LINE__);
        return false;
    });
}

void TestShortestScientific::refusesARangeTooShort() {
    char text[4];
    const auto end = shortestScientific(text, text + sizeof text, 12345.45);
    QCOMPARE(end.ec, std::errc::value_too_large);
}

QTEST_GUILESS_MAIN(TestShortestScientific)
#include "TestShortestScientific.moc"
