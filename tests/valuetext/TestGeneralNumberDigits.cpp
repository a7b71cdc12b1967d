#include <QtTest>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "GeneralNumberFormat.h"

// The general number format of a value that is a decimal of at most fifteen
// significant digits is those digits, however they are found: the C
// library's %.15G gives the same digits and the same choice of notation.
class TestGeneralNumberDigits : public QObject {
    Q_OBJECT
private slots:
    void sixteenDigits_data();
    void sixteenDigits();
    void agreesWithTheCLibraryOnManyDecimals();
};

namespace {

std::string general(double value) {
    std::string out;
    appendGeneralNumber(out, value, ".");
    return out;
}

// %.15G with its exponent as this format writes it: no plus sign, no
// leading zeros.
std::string cLibraryGeneral(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15G", value);
    std::string written(text);
    const std::size_t e = written.find('E');
    if (e == std::string::npos) return written;
    std::string power = written.substr(e + 1);
    const bool negative = power.front() == '-';
    power.erase(0, power.find_first_not_of("+-0"));
    return written.substr(0, e + 1) + (negative ? "-" : "") + power;
}

}  // namespace

void TestGeneralNumberDigits::sixteenDigits_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a sixteenth digit below five is cut") << 1234567890.123454 << "1234567890.12345";
    QTest::newRow("a sixteenth digit above five rounds up")
        << 1234567890.123456 << "1234567890.12346";
    QTest::newRow("an exact half at the sixteenth digit rounds up")
        << 1000000000000005.0 << "1.00000000000001E15";
    QTest::newRow("a sixteenth digit five with the exact value below it is cut")
        << 1234567890.123415 << "1234567890.12341";
    QTest::newRow("a sixteenth digit five with the exact value above it rounds up")
        << 1234567890.123455 << "1234567890.12346";
}

void TestGeneralNumberDigits::sixteenDigits() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(general(value)), expected);
}

void TestGeneralNumberDigits::agreesWithTheCLibraryOnManyDecimals() {
    std::mt19937_64 random(20270104);
    std::uniform_int_distribution<std::int64_t> mantissa(-999999999999999, 999999999999999);
    std::uniform_int_distribution<int> places(0, 22);
    for (int i = 0; i < 300000; ++i) {
        const std::int64_t digits = mantissa(random) >> (i % 40);
        if (digits == 0) continue;
        const double value = static_cast<double>(digits) / std::pow(10.0, places(random));
        if (general(value) != cLibraryGeneral(value))
            QFAIL(qPrintable(QString("%1 is written %2")
                                 .arg(QString::fromStdString(cLibraryGeneral(value)),
                                      QString::fromStdString(general(value)))));
    }
}

QTEST_GUILESS_MAIN(TestGeneralNumberDigits)
#include "TestGeneralNumberDigits.moc"
