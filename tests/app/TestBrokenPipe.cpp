#include <signal.h>

#include <QtTest>

// The program itself, started as a user would start it: a reader of its
// output that goes away (SIGPIPE) must not end it, so that a broken pipe is
// reported as a write error instead of ending the program mid-export.
class TestBrokenPipe : public QObject {
    Q_OBJECT
private slots:
    void aBrokenPipeDoesNotEndTheProgram();
};

void TestBrokenPipe::aBrokenPipeDoesNotEndTheProgram() {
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
    // Pending together, the lower-numbered SIGPIPE is delivered first: a
    // program that did not ignore it ends by it, not by the SIGTERM.
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGPIPE), 0);
    program.terminate();
    QVERIFY(program.waitForFinished());
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), SIGTERM);
}

QTEST_GUILESS_MAIN(TestBrokenPipe)
#include "TestBrokenPipe.moc"
