#pragma once

#include <QCoreApplication>
#include <QtTest>

#include "reader/ReaderEntry.h"

// QTEST_GUILESS_MAIN for a test program that can start a table reader: a
// reader is the test program's own file started anew, so main lets it serve
// before the test starts.
#define READER_AWARE_TEST_MAIN(TestObject)       \
    int main(int argc, char* argv[]) {           \
        serveIfStartedAsTableReader(argc, argv); \
        QCoreApplication app(argc, argv);        \
        TestObject test;                         \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&test, argc, argv);  \
    }
