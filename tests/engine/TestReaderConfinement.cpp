#include <sys/resource.h>

#include <QtTest>
#include <cerrno>
#include <fstream>
#include <string>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "TableText.h"
#include "client/ReaderClient.h"
#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"

namespace {

// The largest this process's resident memory has been, in kilobytes.
long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// What the table reader may do: it reads the tables the program hands it
// and nothing else, and what it does to itself stays there.
class TestReaderConfinement : public QObject {
    Q_OBJECT
private slots:
    void aReaderReachesNoFileAndNoNetwork();
    void aMemoryFloodInTheReaderEndsItsTableAsDamaged();
};

void TestReaderConfinement::aReaderReachesNoFileAndNoNetwork() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    ReaderClient client;
    // A file of the user's, as readable to the program as the tables are.
    const auto [opened, socketMade] = client.tryReaching(fixture.configPath());
    QCOMPARE(opened, std::int64_t{EPERM});
    QCOMPARE(socketMade, std::int64_t{EPERM});
    // This process reaches both, as the reader would without its confinement.
    QVERIFY(std::ifstream(fixture.configPath()).good());

    // The reader still reads what it is handed.
    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), QByteArray("x\n"));
}

void TestReaderConfinement::aMemoryFloodInTheReaderEndsItsTableAsDamaged() {
#if defined(VORN_SANITIZED)
    QSKIP("a sanitized reader's address space is not limited: its sanitizer needs it whole");
#endif
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    const std::string path = fixture.dataFolder() + "/t.db";
    const long before = peakResidentKb();
    ReaderClient client;
    try {
        client.exhaustMemory(path);
        QFAIL("the reader answered");
    } catch (const EDBEngineError& error) {
        QCOMPARE(error.ErrorCode(), int(EngineErrorCode::TableFileDamaged));
        QCOMPARE(error.Message(),
                 "Table file is damaged.\ndatabase disk image is malformed\nFile: " + path);
    }
    // The reader ended at its own limit; this process took none of it.
    QVERIFY2(peakResidentKb() - before < 64 * 1024, qPrintable(QString::number(peakResidentKb())));
    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), QByteArray("x\n"));
}

READER_AWARE_TEST_MAIN(TestReaderConfinement)
#include "TestReaderConfinement.moc"
