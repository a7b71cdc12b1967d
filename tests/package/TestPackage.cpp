#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The Debian package a user installs: made by cpack from the build tree's
// install rules into a temporary folder, then read back with dpkg-deb and
// checked with the desktop's own validators.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdsEveryFileWithItsMode_data();
    void holdsEveryFileWithItsMode();
    void namesItself_data();
    void namesItself();
    void dependsOnRuntimePackagesOnly();
    void itsFilesPassTheirValidators_data();
    void itsFilesPassTheirValidators();

private:
    QTemporaryDir dir_;
    QString deb_;
    QString root_;
    QMap<QString, QString> modes_;  // mode of each path the package holds
};

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    Run result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

#define VERIFY_RUN(result) \
    QVERIFY2((result).exitCode == 0, qPrintable(QString::fromUtf8((result).out + (result).err)))

const QString program = QStringLiteral("-rwxr-xr-x");
const QString data = QStringLiteral("-rw-r--r--");
const QString metainfo =
    QStringLiteral("usr/share/metainfo/org.vorntotabbedtext.VornToTabbedText.metainfo.xml");

}  // namespace

void TestPackage::initTestCase() {
    QVERIFY(dir_.isValid());
    const Run cpack = run(QStringLiteral(VORN_CPACK),
                          {"-G", "DEB", "--config", VORN_CPACK_CONFIG, "-B", dir_.path()});
    VERIFY_RUN(cpack);
    const QStringList debs = QDir(dir_.path()).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = dir_.filePath(debs.front());

    // "-rwxr-xr-x root/root 123 2026-01-01 10:00 ./usr/bin/VornToTabbedText"
    const Run contents = run("dpkg-deb", {"--contents", deb_});
    VERIFY_RUN(contents);
    for (const QByteArray& line : contents.out.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 6 || !columns[5].startsWith("./")) continue;
        modes_.insert(QString::fromUtf8(columns[5].mid(2)), QString::fromUtf8(columns[0]));
    }

    root_ = dir_.filePath("root");
    VERIFY_RUN(run("dpkg-deb", {"--extract", deb_, root_}));
}

void TestPackage::holdsEveryFileWithItsMode_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    const auto add = [](const QString& path, const QString& mode) {
        QTest::newRow(qPrintable(path)) << path << mode;
    };
    add("usr/bin/VornToTabbedText", program);
    add("usr/share/man/man1/VornToTabbedText.1", data);
    add("usr/share/applications/VornToTabbedText.desktop", data);
    add(metainfo, data);
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        add(QString("usr/share/icons/hicolor/%1x%1/apps/vorntotabbedtext.png").arg(size), data);
#if VORN_HAS_TERMINAL_PROGRAM
    add("usr/bin/vorn-export", program);
    add("usr/share/man/man1/vorn-export.1", data);
    add("usr/share/bash-completion/completions/vorn-export", data);
#endif
}

void TestPackage::holdsEveryFileWithItsMode() {
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QVERIFY2(modes_.contains(path), qPrintable(QStringList(modes_.keys()).join('\n')));
    QCOMPARE(modes_.value(path), mode);
}

void TestPackage::namesItself_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("its name") << "Package"
                              << "vorntotabbedtext";
    QTest::newRow("the project's version") << "Version" << VORN_VERSION;
    QTest::newRow("the project as maintainer, no person")
        << "Maintainer"
        << "VornToTabbedText developers <vorntotabbedtext@localhost>";
}

void TestPackage::namesItself() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    const Run fields = run("dpkg-deb", {"--field", deb_, field});
    VERIFY_RUN(fields);
    QCOMPARE(QString::fromUtf8(fields.out.trimmed()), value);
}

void TestPackage::dependsOnRuntimePackagesOnly() {
    const Run fields = run("dpkg-deb", {"--field", deb_, "Depends"});
    VERIFY_RUN(fields);
    // "libc6 (>= 2.34), libqt6core6 (>= 6.4.0), a | b, ..." to the names alone.
    QStringList names;
    for (const QString& choice : QString::fromUtf8(fields.out).split(QRegularExpression("[,|]")))
        names << choice.trimmed().section(' ', 0, 0).section(':', 0, 0);
    const QStringList dev = names.filter(QRegularExpression("-dev$"));
    QVERIFY2(dev.isEmpty(), qPrintable(dev.join(", ")));
    // The libraries the programs link, as found by dpkg-shlibdeps, and the
    // platform plugins without which the window cannot open.
    for (const char* needed : {"libc6", "libqt6widgets6", "libsqlcipher0", "qt6-qpa-plugins"})
        QVERIFY2(names.contains(needed), qPrintable(needed + (": " + names.join(", "))));
}

void TestPackage::itsFilesPassTheirValidators_data() {
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    // Whether a pass prints nothing at all: these report warnings and hints
    // and still end with 0.
    QTest::addColumn<bool>("silent");
    QTest::newRow("the desktop entry") << "desktop-file-validate" << QStringList()
                                       << "usr/share/applications/VornToTabbedText.desktop" << true;
    QTest::newRow("the metainfo") << "appstreamcli" << QStringList({"validate", "--no-net"})
                                  << metainfo << false;
    // The whole tree: the desktop entry the metainfo launches is in place.
    QTest::newRow("the metainfo with the desktop entry it launches")
        << "appstreamcli" << QStringList({"validate-tree", "--no-net"}) << QString() << false;
    const QStringList man{"-man", "-Tutf8", "-ww", "-z"};
    QTest::newRow("the window program's manual page")
        << "groff" << man << "usr/share/man/man1/VornToTabbedText.1" << true;
#if VORN_HAS_TERMINAL_PROGRAM
    QTest::newRow("the terminal program's manual page")
        << "groff" << man << "usr/share/man/man1/vorn-export.1" << true;
    QTest::newRow("the terminal program's bash completion")
        << "bash" << QStringList({"-n"}) << "usr/share/bash-completion/completions/vorn-export"
        << true;
#endif
}

void TestPackage::itsFilesPassTheirValidators() {
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    QFETCH(bool, silent);
    const Run check = run(validator, arguments << QDir(root_).filePath(path));
    VERIFY_RUN(check);
    if (silent)
        QVERIFY2(check.out.isEmpty() && check.err.isEmpty(), (check.out + check.err).constData());
}

QTEST_GUILESS_MAIN(TestPackage)

#include "TestPackage.moc"
