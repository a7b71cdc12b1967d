#include <sys/resource.h>

#include <QProcess>
#include <QtTest>
#include <memory>

#include "FolderContents.h"
#include "TableFixture.h"

// vorn-export --format csv as its users meet it: the built program run on
// real table files, its folders, manifests, checks and updates.
namespace {

const QString kProgram = QStringLiteral(VORN_EXPORT_PATH);

struct Finished {
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs vorn-export with arguments, no file it writes allowed to grow beyond
// fileSizeLimit bytes.
Finished runProgram(const QStringList& arguments, rlim_t fileSizeLimit = RLIM_INFINITY) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (fileSizeLimit != RLIM_INFINITY)
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    process.start(kProgram, arguments);
    process.waitForFinished(-1);
    Finished finished;
    if (process.exitStatus() == QProcess::NormalExit) finished.status = process.exitCode();
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}

// The csv file of the orders table below, with nullText for its nulls.
QByteArray ordersCsv(const QByteArray& nullText) {
    return QByteArray(
               "Id,\"Name, full\",Price,Exact,Stamp,Paid,Note,Scan,Big\r\n"
               "1,Ann,0.30000000000000004,3.14159,2024-02-29 "
               "13:05:09.5,1,\"line\r\nbreak\t\"\"q\"\"\","
               "\\x89504e47,9223372036854775807\r\n") +
           "2,\"\"," + nullText + "," + nullText + "," + nullText + ",0," + nullText + "," +
           nullText + "," + nullText + "\r\n";
}

}  // namespace

class TestVornExportCsv : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theCsvFormWritesEveryColumnAsStored_data();
    void theCsvFormWritesEveryColumnAsStored();
    void theOverwriteGuardRefusesCsvFiles_data();
    void theOverwriteGuardRefusesCsvFiles();
    void theManifestAndVerifyCountRecordsNotLines();
    void anUpdateRewritesEveryFileWhenTheFormChanges();
    void keepGoingPastATableThatFails();
    void aFileSizeLimitLeavesWholeRecordsOnly();
    void usageErrors_data();
    void usageErrors();

private:
    void addTables();
    QString folder(const char* name) const {
        return QString::fromStdString(fixture_->root()) + "/" + name;
    }
    QString config() const { return QString::fromStdString(fixture_->configPath()); }

    std::unique_ptr<TableFixture> fixture_;
};

void TestVornExportCsv::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void TestVornExportCsv::cleanup() {
    fixture_.reset();
}

void TestVornExportCsv::addTables() {
    fixture_->addTable(
        "orders.db",
        {{"Id", "AUTOINC"},
         {"Name, full", "VARCHAR(20)"},
         {"Price", "FLOAT"},
         {"Exact", "DECIMAL(10,5)"},
         {"Stamp", "DATETIME"},
         {"Paid", "BOOLEAN"},
         {"Note", "MEMO"},
         {"Scan", "GRAPHIC"},
         {"Big", "BIGINT"}},
        {{std::int64_t{1}, std::string("Ann"), 0.1 + 0.2, std::string("3.14159"),
          std::string("2024-02-29T13:05:09.500"), std::int64_t{7},
          std::string("line\r\nbreak\t\"q\""), FixtureBlob{"\x89PNG"}, std::int64_t{INT64_MAX}},
         {std::int64_t{2}, std::string(), std::monostate{}, std::monostate{}, std::monostate{},
          std::int64_t{0}, std::monostate{}, std::monostate{}, std::monostate{}}});
    // The window's form writes no file of it: it holds only a blob.
    fixture_->addTable("pictures.db", {{"Raw", "BLOB"}}, {{FixtureBlob{"raw"}}});
}

void TestVornExportCsv::theCsvFormWritesEveryColumnAsStored_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("nullText");
    QTest::newRow("nulls as empty fields") << QStringList() << QByteArray();
    QTest::newRow("nulls as \\N") << QStringList({"--null", "\\N"}) << QByteArray("\\N");
    QTest::newRow("--iso changes nothing") << QStringList({"--iso"}) << QByteArray();
    QTest::newRow("a German locale changes nothing")
        << QStringList({"--locale", "de_DE.UTF-8"}) << QByteArray();
    QTest::newRow("two tables at once write what one at a time does")
        << QStringList({"--jobs", "2"}) << QByteArray();
}

void TestVornExportCsv::theCsvFormWritesEveryColumnAsStored() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, nullText);
    addTables();
    if (options.startsWith("--locale")) {
        qputenv("LC_ALL", options.at(1).toUtf8());
        options.clear();
    }
    const Finished finished = runProgram(QStringList({"--config", config(), "--format", "csv"}) +
                                         options + QStringList({folder("out")}));
    qunsetenv("LC_ALL");
    QCOMPARE(finished.standardError, QByteArray());
    QCOMPARE(finished.status, 0);
    QCOMPARE(
        contents(folder("out").toStdString()),
        Folder({{"orders.csv", ordersCsv(nullText)}, {"pictures.csv", "Raw\r\n\\x726177\r\n"}}));
    const Finished listed = runProgram({"--config", config(), "--list", "--format", "csv"});
    QCOMPARE(listed.standardOutput,
             QByteArray("orders.db\torders.csv\npictures.db\tpictures.csv\n"));
}

void TestVornExportCsv::theOverwriteGuardRefusesCsvFiles_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a csv file in capitals") << "OLD.CSV" << false << true;
    QTest::newRow("a hidden csv file") << ".old.csv" << false << true;
    QTest::newRow("a folder named like a csv file") << "sub.Csv" << true << true;
    QTest::newRow("a text file is no csv file") << "notes.txt" << false << false;
}

void TestVornExportCsv::theOverwriteGuardRefusesCsvFiles() {
    QFETCH(QString, entry);
    QFETCH(bool, isFolder);
    QFETCH(bool, refused);
    addTables();
    const std::string out = fixture_->makeFolder("out");
    if (isFolder)
        fixture_->makeFolder("out/" + entry.toStdString());
    else
        fixture_->writeFile("out/" + entry.toStdString(), "kept");
    const Finished finished = runProgram({"--config", config(), "--format", "csv", folder("out")});
    QCOMPARE(finished.status, refused ? 1 : 0);
    if (refused) {
        QCOMPARE(finished.standardError,
                 QByteArray("vorn-export: Possible overwrite of existing text files - select a "
                            "different folder.\n"));
        QCOMPARE(contents(out).keys(), QStringList({entry}));
    }
}

void TestVornExportCsv::theManifestAndVerifyCountRecordsNotLines() {
    addTables();
    const QString manifest = folder("MANIFEST");
    const Finished finished = runProgram(
        {"--config", config(), "--format", "csv", "--manifest", manifest, folder("out")});
    QCOMPARE(finished.status, 0);
    QFile file(manifest);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The orders' first record holds a line break: two records, four LFs.
    QCOMPARE(lines.at(1).split('\t').mid(0, 3),
             QList<QByteArray>({"orders.csv", "orders.db", "2"}));
    QCOMPARE(lines.at(2).split('\t').mid(0, 3),
             QList<QByteArray>({"pictures.csv", "pictures.db", "1"}));
    QCOMPARE(runProgram({"--verify", manifest, folder("out")}).status, 0);

    const QByteArray third = "3,x,,,,,,,\r\n";
    fixture_->writeFile("out/orders.csv", (ordersCsv("") + third).toStdString());
    fixture_->writeFile("out/stray.csv", "a\r\n");
    const Finished verified = runProgram({"--verify", manifest, folder("out")});
    QCOMPARE(verified.status, 1);
    const QByteArray grown = QByteArray::number(ordersCsv("").size() + third.size());
    QCOMPARE(verified.standardOutput, "orders.csv: " + grown + " bytes, the manifest says " +
                                          QByteArray::number(ordersCsv("").size()) +
                                          "; 3 records, the manifest says 2; SHA-256 differs\n"
                                          "stray.csv: not in the manifest\n");
}

void TestVornExportCsv::anUpdateRewritesEveryFileWhenTheFormChanges() {
    addTables();
    // A table changed less than two seconds before an update looked is read
    // again by the next one: these must be older to be skipped.
    QTest::qSleep(2100);
    const QString manifest = folder("MANIFEST");
    const auto update = [&](const QStringList& options) {
        return runProgram(QStringList({"--config", config(), "--update", "--manifest", manifest}) +
                          options + QStringList({folder("out")}));
    };
    QCOMPARE(update({}).standardError,
             QByteArray("vorn-export: 1 written, 0 skipped as unchanged\n"));
    QCOMPARE(update({"--format", "csv"}).standardError,
             QByteArray("vorn-export: 2 written, 0 skipped as unchanged, 1 removed\n"));
    QCOMPARE(contents(folder("out").toStdString()).keys(),
             QStringList({"orders.csv", "pictures.csv"}));
    QCOMPARE(update({"--format", "csv"}).standardError,
             QByteArray("vorn-export: 0 written, 2 skipped as unchanged\n"));
    // The locale does not change a byte of the csv form: nothing to write again.
    QCOMPARE(update({"--format", "csv", "--iso"}).standardError,
             QByteArray("vorn-export: 0 written, 2 skipped as unchanged\n"));
    QCOMPARE(update({"--format", "csv", "--null", "\\N"}).standardError,
             QByteArray("vorn-export: 2 written, 0 skipped as unchanged\n"));
    QCOMPARE(contents(folder("out").toStdString()).value("orders.csv"), ordersCsv("\\N"));
    fixture_->writeFile("out/mine.csv", "a\r\n");
    const Finished refused = update({"--format", "csv", "--null", "\\N"});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.standardError,
             QByteArray("vorn-export: File mine.csv in the folder is not one the manifest lists - "
                        "it is not overwritten.\n"));
    QCOMPARE(runProgram({"--verify", manifest, folder("out")}).standardOutput,
             QByteArray("mine.csv: not in the manifest\n"));
}

void TestVornExportCsv::keepGoingPastATableThatFails() {
    addTables();
    fixture_->writeFile("userdata/broken.db", "not a table file at all");
    const Finished finished =
        runProgram({"--config", config(), "--format", "csv", "--keep-going", "-q", folder("out")});
    QCOMPARE(finished.status, 3);
    QCOMPARE(contents(folder("out").toStdString()).keys(),
             QStringList({"orders.csv", "pictures.csv"}));
}

void TestVornExportCsv::aFileSizeLimitLeavesWholeRecordsOnly() {
    // Each record spans three lines: a record cut at a line end would still
    // end in CR LF.
    const std::string text = "a\r\nb\r\n" + std::string(80, 'x');
    fixture_->addTable("long.db", {{"Text", "MEMO"}}, {{text}, {text}, {text}, {text}});
    // The header and two records take 184 bytes; the third passes 250.
    const Finished finished =
        runProgram({"--config", config(), "--format", "csv", folder("out")}, 250);
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.standardError.split('\n').first(),
             QByteArray("vorn-export: File too large."));
    const QByteArray record = "\"" + QByteArray::fromStdString(text) + "\"\r\n";
    QCOMPARE(contents(folder("out").toStdString()),
             Folder({{"long.csv", "Text\r\n" + record + record}}));
}

void TestVornExportCsv::usageErrors_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("a form of another name")
        << QStringList({"--format", "xml"}) << QByteArray("--format takes tsv or csv");
    QTest::newRow("a null text with a comma, in either order")
        << QStringList({"--null", "a,b", "--format", "csv"})
        << QByteArray("the text for null values may not hold a comma or a double quote");
    QTest::newRow("a null text with a double quote")
        << QStringList({"--format", "csv", "--null", "\""})
        << QByteArray("the text for null values may not hold a comma or a double quote");
    QTest::newRow("a manifest named like a csv file")
        << QStringList({"--format", "csv", "--manifest", "m.CSV"})
        << QByteArray("the manifest needs a file name that does not match *.csv");
}

void TestVornExportCsv::usageErrors() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, message);
    const Finished finished = runProgram(options + QStringList({folder("out")}));
    QCOMPARE(finished.status, 2);
    QCOMPARE(finished.standardError.split('\n').first(), "vorn-export: " + message);
    QCOMPARE(contents(folder("out").toStdString()).keys(), QStringList({"<none>"}));
}

QTEST_GUILESS_MAIN(TestVornExportCsv)
#include "TestVornExportCsv.moc"
