#include <QtTest>

// The window program asked for its usage or version, as from a terminal or
// a script: the answer goes to standard output, and no window is opened, so
// it works where no display is (Qt ends the program when it finds none).
class TestProgramInformation : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestProgramInformation::answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    const QString usage = "Usage: VornToTabbedText [Qt's options, such as -platform NAME]";
    const QString version = QStringLiteral("VornToTabbedText " VORN_VERSION);
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-V") << QStringList{"-V"} << version;
    QTest::newRow("among Qt's options") << QStringList{"-platform", "xcb", "--version"} << version;
}

void TestProgramInformation::answersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(display);
    program.setProcessEnvironment(environment);
    program.start(VORN_PROGRAM, arguments);
    QVERIFY(program.waitForFinished());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.endsWith('\n'), qPrintable(out));
    QCOMPARE(out.section('\n', 0, 0), firstLine);
}

QTEST_GUILESS_MAIN(TestProgramInformation)
#include "TestProgramInformation.moc"
