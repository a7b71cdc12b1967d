#include <QtTest>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "ManyDoubles.h"
#include "StoredValueForms.h"
#include "TField.h"

// A decimal field's REAL is exported as the decimal the standard library's
// shortest digits give: every digit and its scale must be those, whichever
// way decimalFromReal reaches them.
class TestDecimalFromReal : public QObject {
    Q_OBJECT
private slots:
    void givesTheStandardLibrarysShortestDecimal_data();
    void givesTheStandardLibrarysShortestDecimal();
    void agreesOnManyShortDecimalsAndOnAnyBits();
    void refusesWhatIsNoNumber();
};

namespace {

// The decimal as "-digits/scale", read from std::to_chars's shortest
// scientific text of value.
std::string standardDecimal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string_view written(text, static_cast<std::size_t>(end.ptr - text));
    const bool negative = written.front() == '-';
    if (negative) written.remove_prefix(1);
    const std::size_t e = written.find('e');
    int exponent = 0;
    std::string_view power = written.substr(e + 1);
    if (power.front() == '+') power.remove_prefix(1);
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    std::string digits;
    for (const char c : written.substr(0, e))
        if (c != '.') digits.push_back(c);
    int scale = static_cast<int>(digits.size()) - 1 - exponent;
    if (scale < 0) {
        digits.append(static_cast<std::size_t>(-scale), '0');
        scale = 0;
    }
    if (digits == "0") return "0/0";
    return (negative ? "-" : "") + digits + "/" + std::to_string(scale);
}

std::string decimalOf(double value) {
    TDecimal decimal;
    if (!decimalFromReal(value, decimal)) return "(none)";
    return (decimal.negative ? "-" : "") + decimal.digits + "/" + std::to_string(decimal.scale);
}

}  // namespace

void TestDecimalFromReal::givesTheStandardLibrarysShortestDecimal_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("decimal");
    QTest::newRow("a price") << 12.25 << "1225/2";
    QTest::newRow("a negative amount") << -0.5 << "-5/1";
    QTest::newRow("whole hundreds keep their zeros") << 1200.0 << "1200/0";
    QTest::newRow("a decimal whose product misses by one place") << 0.3 << "3/1";
    QTest::newRow("seven places") << 1.0000001 << "10000001/7";
    QTest::newRow("zero") << 0.0 << "0/0";
    QTest::newRow("negative zero") << -0.0 << "0/0";
    QTest::newRow("smaller than the short decimals") << 0.00001234 << "1234/8";
    QTest::newRow("larger than the short decimals") << 1e20 << "100000000000000000000/0";
    QTest::newRow("a third") << 1.0 / 3.0 << "3333333333333333/16";
}

void TestDecimalFromReal::givesTheStandardLibrarysShortestDecimal() {
    QFETCH(double, value);
    QFETCH(QString, decimal);
    QCOMPARE(QString::fromStdString(decimalOf(value)), decimal);
    QCOMPARE(decimalOf(value), standardDecimal(value));
}

void TestDecimalFromReal::agreesOnManyShortDecimalsAndOnAnyBits() {
    forManyDoubles([](double value) {
        if (!std::isfinite(value) || decimalOf(value) == standardDecimal(value)) return true;
        QTest::qFail(qPrintable(QString("%1 gives %2")
                                    .arg(QString::fromStdString(standardDecimal(value)),
                                         QString::fromStdString(decimalOf(value)))),
                     __FILE__, __LINE__);
        return false;
    });
}

void TestDecimalFromReal::refusesWhatIsNoNumber() {
    QCOMPARE(decimalOf(std::numeric_limits<double>::infinity()), std::string("(none)"));
    QCOMPARE(decimalOf(std::numeric_limits<double>::quiet_NaN()), std::string("(none)"));
}

QTEST_GUILESS_MAIN(TestDecimalFromReal)
#include "TestDecimalFromReal.moc"
