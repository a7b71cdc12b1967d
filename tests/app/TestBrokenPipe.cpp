#include <signal.h>

#include <QtTest>

// The program itself, started as a user would start it: the signals a
// failing write sends must not end it, so that a reader of its output that
// goes away (SIGPIPE) or a file-size limit met (SIGXFSZ) is reported as a
// write error instead of ending the program mid-export, mid-line.
class TestBrokenPipe : public QObject {
    Q_OBJECT
private slots:
    void theSignalsOfAFailedWriteDoNotEndTheProgram_data();
    void theSignalsOfAFailedWriteDoNotEndTheProgram();
};

namespace {

// True while signal waits to be delivered to process id: a number taken
// from its /proc status, whose ShdPnd line shows the signals pending for it.
bool pending(qint64 id, int signal) {
    QFile status(QString("/proc/%1/status").arg(id));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("ShdPnd:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (signal - 1) & 1) != 0;
    }
    return false;
}

}  // namespace

void TestBrokenPipe::theSignalsOfAFailedWriteDoNotEndTheProgram_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("a broken pipe") << SIGPIPE;
    QTest::newRow("a file-size limit met") << SIGXFSZ;
}

void TestBrokenPipe::theSignalsOfAFailedWriteDoNotEndTheProgram() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VORNDB_CONFIG", dir.filePath("none.ini"));
    // The plugin loader's first words on standard error show that main() has
    // begun and the application object is being made.
    environment.insert("QT_DEBUG_PLUGINS", "1");
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(VORN_PROGRAM, {"-platform", "offscreen"});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForReadyRead());
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    // Only once the signal has been delivered does SIGTERM follow: a program
    // that did not ignore it has ended by it then, not by the SIGTERM.
    while (pending(program.processId(), signal)) QTest::qWait(1);
    program.terminate();
    QVERIFY(program.waitForFinished());
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), SIGTERM);
}

QTEST_GUILESS_MAIN(TestBrokenPipe)
#include "TestBrokenPipe.moc"
