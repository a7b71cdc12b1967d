#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The Debian packages a user installs: the binary packages of the source
// package (scripts/build-deb-source.sh OUT), found in the folder that
// VORN_PACKAGES names, read back with dpkg-deb into a temporary folder and
// checked with the desktop's own validators. The window and the command-line
// program come in packages of their own. Without VORN_PACKAGES there is
// nothing to check and the test is skipped: the packages are built from a
// commit, never from this build folder.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdsEveryFileWithItsMode_data();
    void holdsEveryFileWithItsMode();
    void namesItself_data();
    void namesItself();
    void carriesTheProjectsLicence_data();
    void carriesTheProjectsLicence();
    void dependsOnRuntimePackagesOnly_data();
    void dependsOnRuntimePackagesOnly();
    void theCommandLinePackagePullsInNoGraphicalLibrary();
    void itsProgramsAreStripped_data();
    void itsProgramsAreStripped();
    void itsFilesPassTheirValidators_data();
    void itsFilesPassTheirValidators();

private:
    QString pathIn(const QString& package, const QString& path) const;
    QStringList dependencies(const QString& package) const;

    QTemporaryDir dir_;
    QMap<QString, QString> debs_;                  // package name to its file
    QMap<QString, QMap<QString, QString>> modes_;  // package to path to mode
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

const QString window = QStringLiteral("vorntotabbedtext");
const QString commandLine = QStringLiteral("vorn-export");
const QString program = QStringLiteral("-rwxr-xr-x");
const QString data = QStringLiteral("-rw-r--r--");
// The libraries of X11, Wayland and OpenGL.
const QString graphical =
    QStringLiteral("(libx11|libxcb|libwayland|libgl1|libglx|libegl|libopengl)");
const QString metainfo =
    QStringLiteral("usr/share/metainfo/org.vorntotabbedtext.vorntotabbedtext.metainfo.xml");

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Words alone, so that the licence's text matches however it is wrapped and
// whatever marks the copyright file's format adds to its paragraphs.
QString words(const QString& text) {
    static const QRegularExpression word(R"([A-Za-z0-9"'()]+)");
    QStringList found;
    for (auto match = word.globalMatch(text); match.hasNext();) found << match.next().captured();
    return found.join(' ');
}

}  // namespace

void TestPackage::initTestCase() {
    const QString packages = qEnvironmentVariable("VORN_PACKAGES");
    if (packages.isEmpty()) QSKIP("VORN_PACKAGES names no folder of built packages");
    QVERIFY(dir_.isValid());
    const QDir folder(packages);
    for (const QString& deb : folder.entryList({"*.deb"}, QDir::Files)) {
        if (deb.contains("-dbgsym_")) continue;
        const Run name = run("dpkg-deb", {"--field", folder.filePath(deb), "Package"});
        VERIFY_RUN(name);
        debs_.insert(QString::fromUtf8(name.out.trimmed()), folder.absoluteFilePath(deb));
    }
    QCOMPARE(debs_.keys(), QStringList({commandLine, window}));

    for (auto deb = debs_.cbegin(); deb != debs_.cend(); ++deb) {
        // "-rwxr-xr-x root/root 123 2026-01-01 10:00 ./usr/bin/VornToTabbedText"
        const Run contents = run("dpkg-deb", {"--contents", deb.value()});
        VERIFY_RUN(contents);
        for (const QByteArray& line : contents.out.split('\n')) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            if (columns.size() < 6 || !columns[5].startsWith("./")) continue;
            modes_[deb.key()].insert(QString::fromUtf8(columns[5].mid(2)),
                                     QString::fromUtf8(columns[0]));
        }
        VERIFY_RUN(run("dpkg-deb", {"--extract", deb.value(), pathIn(deb.key(), QString())}));
    }
}

QString TestPackage::pathIn(const QString& package, const QString& path) const {
    return QDir(dir_.filePath(package)).filePath(path);
}

// "libc6 (>= 2.34), libqt6core6 (>= 6.4.0), a | b, ..." to the names alone.
QStringList TestPackage::dependencies(const QString& package) const {
    const Run fields = run("dpkg-deb", {"--field", debs_.value(package), "Depends"});
    QStringList names;
    for (const QString& choice : QString::fromUtf8(fields.out).split(QRegularExpression("[,|]")))
        names << choice.trimmed().section(' ', 0, 0).section(':', 0, 0);
    return names;
}

void TestPackage::holdsEveryFileWithItsMode_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    const auto add = [](const QString& package, const QString& path, const QString& mode) {
        QTest::newRow(qPrintable(package + ": " + path)) << package << path << mode;
    };
    add(window, "usr/bin/VornToTabbedText", program);
    add(window, "usr/share/man/man1/VornToTabbedText.1.gz", data);
    add(window, "usr/share/applications/VornToTabbedText.desktop", data);
    add(window, metainfo, data);
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        add(window, QString("usr/share/icons/hicolor/%1x%1/apps/vorntotabbedtext.png").arg(size),
            data);
    add(window, "usr/share/icons/hicolor/scalable/apps/vorntotabbedtext.svg", data);
    add(commandLine, "usr/bin/vorn-export", program);
    add(commandLine, "usr/share/man/man1/vorn-export.1.gz", data);
    for (const QString& package : {window, commandLine}) {
        add(package, "usr/share/lintian/overrides/" + package, data);
        add(package, "usr/share/doc/" + package + "/copyright", data);
        add(package, "usr/share/doc/" + package + "/changelog.Debian.gz", data);
    }
    add(commandLine, "usr/share/bash-completion/completions/vorn-export", data);
}

void TestPackage::holdsEveryFileWithItsMode() {
    QFETCH(QString, package);
    QFETCH(QString, path);
    QFETCH(QString, mode);
    const QMap<QString, QString> modes = modes_.value(package);
    QVERIFY2(modes.contains(path), qPrintable(QStringList(modes.keys()).join('\n')));
    QCOMPARE(modes.value(path), mode);
}

void TestPackage::namesItself_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");  // a pattern the field's value matches
    for (const QString& package : {window, commandLine}) {
        QTest::addRow("%s: the project's version and a Debian revision", qPrintable(package))
            << package << "Version" << "^" + QRegularExpression::escape(VORN_VERSION) + "-[0-9]+$";
        QTest::addRow("%s: one source", qPrintable(package))
            << package << "source:Package" << "^" + window + "$";
    }
}

void TestPackage::namesItself() {
    QFETCH(QString, package);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // dpkg's own view of the field: a package named as its source has no
    // Source field, and source:Package then gives the package's name.
    const Run fields = run("dpkg-deb", {"--show", "--showformat", "${" + field + "}",
                                        debs_.value(package)});
    VERIFY_RUN(fields);
    const QString found = QString::fromUtf8(fields.out.trimmed());
    QVERIFY2(QRegularExpression(value).match(found).hasMatch(), qPrintable(found));
}

void TestPackage::carriesTheProjectsLicence_data() {
    QTest::addColumn<QString>("package");
    QTest::newRow(qPrintable(window)) << window;
    QTest::newRow(qPrintable(commandLine)) << commandLine;
}

void TestPackage::carriesTheProjectsLicence() {
    QFETCH(QString, package);
    const QString copyright = readText(pathIn(package, "usr/share/doc/" + package + "/copyright"));
    QVERIFY(copyright.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    QVERIFY2(copyright.contains("\nLicense: Expat\n"), qPrintable(copyright));
    // The licence's own text, from the permission notice on, as the
    // repository's LICENSE has it.
    const QString licence = readText(VORN_LICENSE);
    const QString terms = licence.mid(licence.indexOf("Permission is hereby granted"));
    QVERIFY(!terms.isEmpty());
    QVERIFY2(words(copyright).contains(words(terms)), qPrintable(copyright));
    if (package == window)
        QVERIFY(
            readText(pathIn(window, metainfo)).contains("<project_license>MIT</project_license>"));
}

void TestPackage::dependsOnRuntimePackagesOnly_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("needed");    // each a pattern for one dependency
    QTest::addColumn<QString>("excluded");  // a pattern no dependency may match
    // The libraries the programs link, as found by dpkg-shlibdeps (Debian 13
    // adds a t64 to some names); the platform plugin of X11, without which
    // the window cannot open, comes with Qt's GUI library.
    QTest::newRow(qPrintable(window))
        << window << "^libc6$ ^libqt6widgets6 ^libqt6gui6 ^libsqlcipher"
        << "-dev$";
    QTest::newRow(qPrintable(commandLine))
        << commandLine << "^libc6$ ^libqt6core6 ^libsqlcipher"
        << "-dev$|^libqt6(gui|widgets|dbus)|^qt6-qpa|^" + graphical + "|^" + window + "$";
}

void TestPackage::dependsOnRuntimePackagesOnly() {
    QFETCH(QString, package);
    QFETCH(QString, needed);
    QFETCH(QString, excluded);
    const QStringList names = dependencies(package);
    for (const QString& pattern : needed.split(' '))
        QVERIFY2(!names.filter(QRegularExpression(pattern)).isEmpty(),
                 qPrintable(pattern + ": " + names.join(", ")));
    const QStringList wrong = names.filter(QRegularExpression(excluded));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

// What apt would install with the command-line package, from this system's
// package lists: no graphical library comes with it, however deep.
void TestPackage::theCommandLinePackagePullsInNoGraphicalLibrary() {
    QStringList arguments{"depends",       "--recurse",      "--no-recommends",
                          "--no-suggests", "--no-conflicts", "--no-breaks",
                          "--no-replaces", "--no-enhances",  "--no-pre-depends"};
    const Run closure = run("apt-cache", arguments << dependencies(commandLine));
    VERIFY_RUN(closure);
    QStringList pulled;
    for (const QByteArray& line : closure.out.split('\n'))
        if (!line.isEmpty() && !line.startsWith(' ')) pulled << QString::fromUtf8(line);
    QVERIFY2(pulled.size() > 3, closure.out.constData());
    const QStringList wrong =
        pulled.filter(QRegularExpression("^(libqt6(gui|widgets)|" + graphical + ")"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

void TestPackage::itsProgramsAreStripped_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("path");
    QTest::newRow("the window") << window << "usr/bin/VornToTabbedText";
    QTest::newRow("the command line") << commandLine << "usr/bin/vorn-export";
}

void TestPackage::itsProgramsAreStripped() {
    QFETCH(QString, package);
    QFETCH(QString, path);
    const Run kind = run("file", {"--brief", pathIn(package, path)});
    VERIFY_RUN(kind);
    QVERIFY2(kind.out.contains(", stripped"), kind.out.constData());
}

void TestPackage::itsFilesPassTheirValidators_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("path");
    QTest::newRow("the desktop entry") << window << "desktop-file-validate" << QStringList()
                                       << "usr/share/applications/VornToTabbedText.desktop";
    QTest::newRow("the metainfo") << window << "appstreamcli"
                                  << QStringList({"validate", "--pedantic", "--no-net"})
                                  << metainfo;
    // The whole tree: the desktop entry the metainfo launches is in place.
    QTest::newRow("the metainfo with the desktop entry it launches")
        << window << "appstreamcli" << QStringList({"validate-tree", "--pedantic", "--no-net"})
        << QString();
    // Decompressed, as man does, then formatted with every warning on.
    const QStringList man{
        "-c", R"(gzip -dc "$1" > "$1.page" && groff -man -Tutf8 -ww -z "$1.page")", "man"};
    QTest::newRow("the window program's manual page")
        << window << "sh" << man << "usr/share/man/man1/VornToTabbedText.1.gz";
    QTest::newRow("the command-line program's manual page")
        << commandLine << "sh" << man << "usr/share/man/man1/vorn-export.1.gz";
    QTest::newRow("the command-line program's bash completion")
        << commandLine << "bash" << QStringList({"-n"})
        << "usr/share/bash-completion/completions/vorn-export";
}

// A pass prints nothing at all: the validators also report warnings and
// pedantic hints, and still end with 0. AppStream's validator is the one
// exception: it may name the issues below, and nothing else.
void TestPackage::itsFilesPassTheirValidators() {
    QFETCH(QString, package);
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, path);
    const Run check = run(validator, arguments << pathIn(package, path));
    const QByteArray said = check.out + check.err;
    if (validator != "appstreamcli") {
        VERIFY_RUN(check);
        QVERIFY2(said.isEmpty(), said.constData());
        return;
    }
    // "W: org.vorntotabbedtext.vorntotabbedtext:~: url-homepage-missing"
    static const QRegularExpression issue(R"(^[EWIP]: [^ ]+: ([a-z-]+( [a-z_]+)?))");
    // - url-homepage-missing (a warning from AppStream 1.0 on): the project
    //   has no home page, and an invented one would mislead;
    // - unknown-tag developer (a note of AppStream 0.16, Debian 12's): the
    //   developer is named as AppStream 1.0 asks, a tag older validators
    //   do not know.
    const QStringList tolerated{"url-homepage-missing", "unknown-tag developer"};
    bool summarised = false;
    for (const QByteArray& line : said.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.isEmpty() || text.startsWith(u'\u2714') || text.startsWith(u'\u2718')) {
            summarised = summarised || !text.isEmpty();
            continue;
        }
        const QRegularExpressionMatch match = issue.match(text);
        if (!match.hasMatch()) continue;  // the name of the file that follows
        QVERIFY2(tolerated.contains(match.captured(1)), said.constData());
    }
    QVERIFY2(summarised, said.constData());
}

QTEST_GUILESS_MAIN(TestPackage)

#include "TestPackage.moc"
