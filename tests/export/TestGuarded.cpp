/*
 * Checks guarded(body, cleanUp) from the outside: the clean-up runs once after the body, whether
 * the body returns or throws, and an error from either one reaches the caller. The callables
 * append to a shared trace string, so comparing it whole shows the order of the steps and would
 * also show a step run twice or left out. When both throw, the clean-up's error is the one that
 * leaves.
 */
#include <QtTest>
#include <stdexcept>

#include "Guarded.h"

// The helper behind every clean-up step of the export run.
class TestGuarded : public QObject {
    Q_OBJECT
private slots:
    void cleanUpRunsOnceAfterTheBody();
    void bodyErrorLeavesAfterTheCleanUp();
    void cleanUpErrorLeavesOnTheNormalPath();
    void cleanUpErrorReplacesTheErrorInFlightAndOuterCleanUpsStillRun();
};

void TestGuarded::cleanUpRunsOnceAfterTheBody() {
    std::string trace;
    guarded([&] { trace += "body "; }, [&] { trace += "clean-up"; });
    QCOMPARE(trace, std::string("body clean-up"));
}

void TestGuarded::bodyErrorLeavesAfterTheCleanUp() {
    std::string trace;
    try {
        guarded(
            [&] {
                trace += "body ";
                throw std::runtime_error("body failed");
            },
            [&] { trace += "clean-up"; });
        QFAIL("the body's error did not leave");
    } catch (const std::runtime_error& error) {
        QCOMPARE(std::string(error.what()), std::string("body failed"));
    }
    // Checked after the catch, so the trace holds all that ran while the error was on its way out.
    QCOMPARE(trace, std::string("body clean-up"));
}

void TestGuarded::cleanUpErrorLeavesOnTheNormalPath() {
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             guarded([] {}, [] { throw std::logic_error("clean-up failed"); }));
}

void TestGuarded::cleanUpErrorReplacesTheErrorInFlightAndOuterCleanUpsStillRun() {
    std::string trace;
    try {
        guarded(
            [&] {
                guarded(
                    [&] {
                        // The runtime_error passes the inner clean-up unchanged and is in flight
                        // when the middle clean-up throws. From there on only the logic_error
                        // travels, past the outer clean-up to the catch below.
                        guarded([&] { throw std::runtime_error("innermost body failed"); },
                                [&] { trace += "inner "; });
                    },
                    [&] {
                        trace += "middle ";
                        throw std::logic_error("middle clean-up failed");
                        trace += "rest of middle";  // abandoned
                    });
            },
            [&] { trace += "outer"; });
        QFAIL("no error left");
    } catch (const std::logic_error& error) {
        QCOMPARE(std::string(error.what()), std::string("middle clean-up failed"));
    }
    QCOMPARE(trace, std::string("inner middle outer"));
}

QTEST_GUILESS_MAIN(TestGuarded)
#include "TestGuarded.moc"
