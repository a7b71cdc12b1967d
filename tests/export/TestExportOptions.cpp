/*
 * Runs exports against the real engine and real folders and checks the manifest of written files
 * and the marker for nulls. Before each data row init supplies a new fixture, an output folder and
 * a window that chooses it; a test then adds tables, calls runExport and compares whole folder
 * contents. Failures come from a replaced write call, a value of the wrong type or a manifest path
 * that cannot be used. The digest and the two checks of option values are also tested directly,
 * without an export.
 */
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "Exceptions.h"
#include "ExportRunWithFileCalls.h"
#include "FolderContents.h"
#include "LineText.h"
#include "ManifestFile.h"
#include "ReaderAwareTestMain.h"
#include "Sha256.h"
#include "TableFixture.h"
#include "WatchedWindow.h"
#include "datalayer/EngineSession.h"

using Rows = std::vector<std::vector<FixtureValue>>;

namespace {

Folder contents(const QString& folder) {
    // The leading :: is needed, since the plain name would find this overload and hide the global
    // one.
    return ::contents(folder.toStdString());
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The manifest line of an output file as it lies in folder, its bytes read
// back and hashed here; a quote in a name is escaped as in the files.
QByteArray manifestLine(const QString& folder, const QString& table, int records) {
    // Takes the part before the first point: "t0.db" becomes "t0.txt".
    const QString name = table.section('.', 0, 0) + ".txt";
    QFile file(folder + "/" + name);
    // A missing file gives a text no manifest contains, so the comparison fails and names the
    // file.
    if (!file.open(QIODevice::ReadOnly)) return "<missing " + name.toUtf8() + ">";
    const QByteArray bytes = file.readAll();
    const auto escaped = [](const QString& text) { return text.toUtf8().replace("\"", "\\x22"); };
    // The fields are file, table, records, bytes and digest, with tabs between them. The digest
    // comes from Qt and not from the Sha256 class, so an error in that class cannot hide by
    // appearing on both sides.
    return escaped(name) + '\t' + escaped(table) + '\t' + QByteArray::number(records) + '\t' +
           QByteArray::number(bytes.size()) + '\t' +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
}

// Accepts at most piece bytes per write, as a pipe or a signal may cut a write short.
FileCalls shortWrites(qsizetype piece) {
    FileCalls calls;
    // A piece of 0 leaves the default write in place.
    if (piece > 0) {
        calls.write = [piece](int fd, const void* bytes, std::size_t count) {
            // With a piece of 7, a request for 20 bytes writes and reports 7, and the caller has
            // to send the other 13 itself.
            return ::write(fd, bytes, std::min(count, static_cast<std::size_t>(piece)));
        };
    }
    return calls;
}

}  // namespace

// What a run writes beyond the window's export: a manifest of its files and a
// marker for null values; against the real engine and real folders.
class TestExportOptions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sha256_data();
    void sha256();
    void theManifestListsEachFileAsWritten_data();
    void theManifestListsEachFileAsWritten();
    void aFailedRunWritesNoManifest_data();
    void aFailedRunWritesNoManifest();
    void manifestPaths_data();
    void manifestPaths();
    void aManifestNamedLikeAnOutputFileIsRefusedBeforeTheRun();
    void aNullIsWrittenAsTheMarker_data();
    void aNullIsWrittenAsTheMarker();
    void nullMarkers_data();
    void nullMarkers();

private:
    void addTable(const QString& name, int records);

    std::unique_ptr<TableFixture> fixture_;
    QString root_;
    QString out_;
    WatchedWindow window_;
};

void TestExportOptions::init() {
    fixture_ = std::make_unique<TableFixture>();
    root_ = qs(fixture_->root());
    out_ = qs(fixture_->makeFolder("out"));
    // One test object serves all tests, so what an earlier run left in the window must be cleared.
    window_ = WatchedWindow{};
    window_.folder = out_.toStdString();
}

void TestExportOptions::cleanup() {
    fixture_.reset();
}

void TestExportOptions::addTable(const QString& name, int records) {
    Rows rows;
    // Record 3 is 3, "Zeile 3 äöü" and 1.5. Numbering starts at 0, so addTable(name, 0) makes a
    // table with columns but no records.
    for (int i = 0; i < records; ++i)
        rows.push_back({std::int64_t{i}, "Zeile " + std::to_string(i) + " äöü", 0.5 * i});
    fixture_->addTable(name.toStdString(),
                       {{"Id", "INTEGER"}, {"Name", "VARCHAR(30)"}, {"Amount", "FLOAT"}}, rows);
}

void TestExportOptions::sha256_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("piece");
    // The digests are the well-known SHA-256 values for these inputs, not output of the class
    // under test.
    QTest::addColumn<QString>("digest");
    // With no bytes the loop in the test never runs, so this is the digest of an object to which
    // nothing was added.
    QTest::newRow("no bytes at all")
        << QByteArray() << 1 << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc in one piece")
        << QByteArray("abc") << 3
        << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // These 56 bytes plus one padding byte and the 8-byte length come to 65, one more than a block
    // of 64, so the padding spills into a second block.
    QTest::newRow("448 bits, one byte at a time")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq") << 1
        << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    // 7812 full pieces cover 999936 bytes, which leaves a last piece of 64.
    QTest::newRow("a million a in pieces of 128 bytes")
        << QByteArray(1000000, 'a') << 128
        << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

void TestExportOptions::sha256() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, piece);
    QFETCH(QString, digest);
    Sha256 hash;
    // The final piece is cut to what is left; without that, add would read past the end of the
    // bytes.
    for (qsizetype done = 0; done < bytes.size(); done += piece) {
        hash.add(bytes.constData() + done,
                 static_cast<std::size_t>(std::min<qsizetype>(piece, bytes.size() - done)));
        // A digest taken on the way leaves the running one as it was.
        if (done == 0) hash.hexDigest();
    }
    QCOMPARE(qs(hash.hexDigest()), digest);
}

void TestExportOptions::theManifestListsEachFileAsWritten_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QList<int>>("records");
    QTest::addColumn<bool>("insideDestination");
    // The most bytes one write accepts, with 0 for no limit.
    QTest::addColumn<int>("piece");
    QTest::newRow("an empty table") << "t" << QList<int>{0} << false << 0;
    QTest::newRow("a table of one record") << "t" << QList<int>{1} << false << 0;
    QTest::newRow("a table of many records, handed on in many pieces")
        << "t" << QList<int>{500} << false << 0;
    QTest::newRow("three tables, in export order") << "t" << QList<int>{2, 0, 40} << false << 0;
    QTest::newRow("writes the system cuts short, each byte counted once")
        << "t" << QList<int>{60} << false << 7;
    QTest::newRow("the manifest inside the destination") << "t" << QList<int>{1, 3} << true << 0;
    QTest::newRow("quotes in the names escaped as in the files")
        << "say \"hi\" " << QList<int>{1} << false << 0;
}

void TestExportOptions::theManifestListsEachFileAsWritten() {
    QFETCH(QString, prefix);
    QFETCH(QList<int>, records);
    QFETCH(bool, insideDestination);
    QFETCH(int, piece);
    // The tables are numbered from 0, so records {2, 0, 40} with the prefix "t" make t0.db, t1.db
    // and t2.db. The manifest must list them in that order.
    for (int i = 0; i < records.size(); ++i) addTable(prefix + QString("%1.db").arg(i), records[i]);
    // A separate folder holds nothing but the manifest, while the destination also holds one text
    // file per table. The size check below depends on this.
    const QString manifestFolder = insideDestination ? out_ : root_ + "/lists";
    QDir().mkpath(manifestFolder);
    const QString manifest = manifestFolder + "/run.tsv";

    EngineSession session;
    runExport(window_, session, FormatSettings{}, shortWrites(piece),
              {.manifestPath = manifest.toStdString()});

    // Built only after the run, because manifestLine reads the finished output files.
    QByteArray expected = "file\ttable\trows\tbytes\tsha256\n";
    for (int i = 0; i < records.size(); ++i)
        expected += manifestLine(out_, prefix + QString("%1.db").arg(i), records[i]);
    const Folder listed = contents(manifestFolder);
    QCOMPARE(listed.value("run.tsv"), expected);
    // Nothing else beside it: no temporary file is left behind.
    QCOMPARE(listed.size(), insideDestination ? records.size() + 1 : 1);
    // The record counts agree with the files: one line per record after the header.
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(contents(out_).value(prefix + QString("%1.txt").arg(i)).count("\r\n"),
                 records[i] + 1);
}

void TestExportOptions::aFailedRunWritesNoManifest_data() {
    // The path is relative to the fixture's root. In the expected error, ROOT and <out> stand for
    // folders known only at run time.
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("unreadableValue");
    // Counts from 1, with 0 for no failure.
    QTest::addColumn<int>("failingWrite");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("written");
    // Here b.txt is among the written files although its only table failed: the output file exists
    // before the bad value is met, and it stays.
    QTest::newRow("a value of the second table cannot be read")
        << "m.tsv" << false << true << 0 << "EDBEngineError" << QStringList{"a.txt", "b.txt"};
    QTest::newRow("the disk is full while the first table is written")
        << "m.tsv" << false << false << 2
        << "EInOutError 101 Disk full, <out>/a.txt: No space left on device"
        << QStringList{"a.txt"};
    QTest::newRow("the folder choice is cancelled")
        << "m.tsv" << true << false << 0 << "" << QStringList{};
    // A place the manifest cannot go is found before any table is written.
    QTest::newRow("the manifest's folder does not exist")
        << "missing/m.tsv" << false << false << 0
        << "EInOutError 3 Invalid filename, ROOT/missing/m.tsv: No such file or directory"
        << QStringList{};
    QTest::newRow("the manifest's folder is a file")
        << "plain/m.tsv" << false << false << 0
        << "EInOutError 3 Invalid filename, ROOT/plain/m.tsv: Not a directory" << QStringList{};
    QTest::newRow("the manifest's name is a folder")
        << "folder" << false << false << 0
        << "EInOutError 5 File access denied, ROOT/folder: Is a directory" << QStringList{};
    QTest::newRow("the manifest's name is a symbolic link, which is never replaced")
        << "link" << false << false << 0
        << "EInOutError 105 Output file ROOT/link is a link or a special file - select a different "
           "folder, ROOT/link"
        << QStringList{};
}

void TestExportOptions::aFailedRunWritesNoManifest() {
    QFETCH(QString, manifest);
    QFETCH(bool, cancel);
    QFETCH(bool, unreadableValue);
    QFETCH(int, failingWrite);
    QFETCH(QString, error);
    QFETCH(QStringList, written);
    addTable("a.db", 3);
    if (unreadableValue) {
        // The second record holds text in an INTEGER column, so the first can be exported before
        // the engine reports an error.
        fixture_->addTable("b.db", {{"Id", "INTEGER"}}, {{std::int64_t{1}}, {std::string("two")}});
    } else {
        addTable("b.db", 2);
    }
    // Most rows aim at this very file or at the link to it, so a failed run that touched the
    // earlier manifest would show in the comparison with before.
    fixture_->writeFile("m.tsv", "an earlier run's manifest\n");
    fixture_->writeFile("plain", "a file");
    fixture_->makeFolder("folder");
    QVERIFY(QFile::link(root_ + "/m.tsv", root_ + "/link"));
    // Taken once everything is set up and before the run, so any later difference is the run's
    // doing.
    const Folder before = contents(root_);
    if (cancel) window_.folder.reset();

    FileCalls calls;
    int writes = 0;
    calls.write = [&](int fd, const void* bytes, std::size_t count) -> ssize_t {
        // With failingWrite 2 the first write goes through and the second reports a full disk. The
        // count is already 1 at the first comparison, so 0 never matches.
        if (++writes == failingWrite) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, count);
    };
    // Stays empty if nothing is thrown, which is what the cancelled run expects: cancelling is not
    // an error.
    QString outcome;
    try {
        EngineSession session;
        runExport(window_, session, FormatSettings{}, calls,
                  {.manifestPath = (root_ + "/" + manifest).toStdString()});
    } catch (const EInOutError& e) {
        // The path and the errno vorn-export shows after the message.
        outcome =
            QString("EInOutError %1 %2, %3").arg(e.ErrorCode()).arg(qs(e.Message()), qs(e.Path()));
        // A SystemError of 0 means there is no system error to name. The symbolic link is such a
        // case, so its expected text ends with the path.
        if (e.SystemError() != 0) outcome += QString(": ") + std::strerror(e.SystemError());
    } catch (const EDBEngineError&) {
        outcome = "EDBEngineError";
    }
    QCOMPARE(outcome, QString(error).replace("ROOT", root_).replace("<out>", out_));
    // Shows both that the old manifest kept its bytes and that no new or temporary file appeared
    // in the root.
    QCOMPARE(contents(root_), before);
    // The map keeps its keys sorted, so the names in written have to be in alphabetical order.
    QCOMPARE(contents(out_).keys(), written);
}

void TestExportOptions::manifestPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("usable");
    QTest::newRow("a name of its own") << "/tmp/run.tsv" << true;
    QTest::newRow("a bare name") << "run" << true;
    QTest::newRow("txt inside the name") << "out/a.txt.sha256" << true;
    QTest::newRow("a name ending in txt without a point") << "out/runtxt" << true;
    // Output files are named .txt, so a manifest with that ending could collide with one. Only the
    // ending counts: "a.txt.sha256" and "runtxt" are accepted above.
    QTest::newRow("a text file's name") << "out/run.txt" << false;
    QTest::newRow("in any letter case") << "run.TxT" << false;
    QTest::newRow("a hidden text file's name") << "out/.txt" << false;
    QTest::newRow("no name") << "" << false;
    QTest::newRow("a folder's path") << "out/" << false;
    QTest::newRow("the current folder") << "out/." << false;
    QTest::newRow("the parent folder") << ".." << false;
}

void TestExportOptions::manifestPaths() {
    QFETCH(QString, path);
    QFETCH(bool, usable);
    QCOMPARE(isUsableManifestPath(path.toStdString()), usable);
}

void TestExportOptions::aManifestNamedLikeAnOutputFileIsRefusedBeforeTheRun() {
    addTable("a.db", 1);
    EngineSession session;
    // A.TXT differs from the output a.txt in letter case only and is still refused.
    QVERIFY_THROWS_EXCEPTION(
        Exception, runExport(window_, session, FormatSettings{},
                             ExportOptions{.manifestPath = out_.toStdString() + "/A.TXT"}));
    // No title was recorded, so the run stopped before it asked the user for a folder.
    QVERIFY(!window_.browserTitle);
    QCOMPARE(contents(out_), Folder{});
}

void TestExportOptions::aNullIsWrittenAsTheMarker_data() {
    QTest::addColumn<QString>("nullText");
    QTest::addColumn<QByteArray>("expected");
    // In the expected texts below, the first record holds empty strings, 0 and a date, the second
    // only nulls, and the third the word NULL as ordinary text with a null date.
    const QByteArray header = "Name\tNote\tCount\tWhen\r\n";
    QTest::newRow("without a marker a null is as empty as an empty string")
        << "" << header + "\t\t0\t1/2/24\r\n\t\t\t\r\nNULL\tx\t1\t\r\n";
    QTest::newRow("a marker tells a null from an empty string; text equal to it stays as it is")
        << "\\N" << header + "\t\t0\t1/2/24\r\n\\N\t\\N\t\\N\t\\N\r\nNULL\tx\t1\t\\N\r\n";
    // A quote inside a value would be written as \x22, but the marker's own quotes reach the file
    // unchanged.
    QTest::newRow("the marker is not escaped")
        << "\"NULL\""
        << header +
               "\t\t0\t1/2/24\r\n\"NULL\"\t\"NULL\"\t\"NULL\"\t\"NULL\"\r\n"
               "NULL\tx\t1\t\"NULL\"\r\n";
}

void TestExportOptions::aNullIsWrittenAsTheMarker() {
    QFETCH(QString, nullText);
    QFETCH(QByteArray, expected);
    // The empty alternative of the fixture's value type stands for a database null, which differs
    // from an empty std::string.
    const FixtureValue null = std::monostate{};
    fixture_->addTable(
        "n.db", {{"Name", "VARCHAR(10)"}, {"Note", "MEMO"}, {"Count", "INTEGER"}, {"When", "DATE"}},
        {{std::string(), std::string(), std::int64_t{0}, std::string("2024-01-02")},
         {null, null, null, null},
         {std::string("NULL"), std::string("x"), std::int64_t{1}, null}});
    EngineSession session;
    runExport(window_, session, FormatSettings{},
              ExportOptions{.nullText = nullText.toStdString()});
    // Comparing the whole folder also shows that a run without a manifest path writes nothing but
    // the table's text file.
    QCOMPARE(contents(out_), (Folder{{"n.txt", expected}}));
}

void TestExportOptions::nullMarkers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("writable");
    QTest::newRow("a backslash and N") << "\\N" << true;
    // An empty marker is allowed and means that nulls are written as nothing.
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("letters beyond ASCII and a blank") << "– leer –" << true;
    // Tabs separate the fields and CR LF ends a record, so a marker containing one of these
    // characters would change the layout of the file.
    QTest::newRow("a tab would shift the columns") << "a\tb" << false;
    QTest::newRow("a CR would end the line") << "\r" << false;
    QTest::newRow("an LF would end the line") << "null\n" << false;
}

void TestExportOptions::nullMarkers() {
    QFETCH(QString, text);
    QFETCH(bool, writable);
    QCOMPARE(isWritableNullText(text.toStdString()), writable);
}

READER_AWARE_TEST_MAIN(TestExportOptions)
#include "TestExportOptions.moc"
