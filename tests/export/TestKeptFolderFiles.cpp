/*
 * Checks three things about a kept folder: a partial file takes its final name only while it is
 * still the file whose identity was noted, different names are written differently to the
 * manifest, and a batch sync that meets replaced files reports the first in list order. The file
 * tests work in a temporary folder through an open folder descriptor and names relative to it.
 * They note identities first, then plant replacements by unlinking a name and making it anew, then
 * call the function under test. The manifest test works on strings alone.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <vector>

#include "Escaping.h"
#include "Exceptions.h"
#include "FolderFiles.h"
#include "MadeFilesSync.h"

// How a folder kept current reaches its own files, on a real folder, and
// how the manifest writes names.
class TestKeptFolderFiles : public QObject {
    Q_OBJECT
private slots:
    void aPartialFileIsPutInPlaceOnlyWhileItIsTheFileMade_data();
    void aPartialFileIsPutInPlaceOnlyWhileItIsTheFileMade();
    void twoNamesNeverReadTheSameInTheManifest_data();
    void twoNamesNeverReadTheSameInTheManifest();
    void aBatchSyncNamesTheFirstFileNotTheOneMade_data();
    void aBatchSyncNamesTheFirstFileNotTheOneMade();
};

namespace {

// A failed check returns from this helper only: the failure is recorded, but the calling test goes
// on. O_TRUNC empties an existing file and keeps its inode, so a test that wants another file at a
// name has to unlink the name first.
void writeFile(int folderFd, const char* name, const char* text) {
    const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    ::close(fd);
}

QByteArray readFile(int folderFd, const char* name) {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "<none>";
    char text[64];
    const ssize_t count = ::read(fd, text, sizeof text);
    ::close(fd);
    return QByteArray(text, static_cast<int>(count));
}

}  // namespace

void TestKeptFolderFiles::aPartialFileIsPutInPlaceOnlyWhileItIsTheFileMade_data() {
    QTest::addColumn<QString>("swap");
    QTest::newRow("the file made is renamed") << "";
    QTest::newRow("another file put at the partial name is not") << "file";
    QTest::newRow("a link put at the partial name is not") << "link";
}

void TestKeptFolderFiles::aPartialFileIsPutInPlaceOnlyWhileItIsTheFileMade() {
    QFETCH(QString, swap);
    QTemporaryDir dir;
    const int folder =
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    writeFile(folder, "a.txt", "old\n");
    writeFile(folder, ".a.txt.part", "new\n");
    // Has to be noted before the swap. Taken afterwards it would describe the planted file, and
    // the rename would have no reason to refuse.
    const FileIdentity made = *fileIdentityAt(folder, ".a.txt.part");
    // Held open, as the run holds the file it writes: the system cannot give
    // its inode to the file planted in its place.
    const int held = ::openat(folder, ".a.txt.part", O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    if (swap == "file") {
        QCOMPARE(::unlinkat(folder, ".a.txt.part", 0), 0);
        writeFile(folder, ".a.txt.part", "planted\n");
    } else if (swap == "link") {
        QCOMPARE(::unlinkat(folder, ".a.txt.part", 0), 0);
        // symlinkat does not look at its target, so the link is made whether or not that file
        // exists.
        QCOMPARE(::symlinkat("/etc/hostname", folder, ".a.txt.part"), 0);
    }
    if (swap.isEmpty()) {
        // The last argument is the path for messages. It need not match the temporary folder, and
        // the refusal below is expected to carry it word for word.
        renameMadeFile(folder, ".a.txt.part", "a.txt", made, "out/a.txt");
        QCOMPARE(readFile(folder, "a.txt"), QByteArray("new\n"));
    } else {
        try {
            renameMadeFile(folder, ".a.txt.part", "a.txt", made, "out/a.txt");
            QFAIL("a file the run did not make was put in place");
        } catch (const Exception& error) {
            QCOMPARE(error.Message(),
                     std::string("File out/a.txt was replaced during the run - it is not put in "
                                 "place"));
        }
        // A refusal must also leave the earlier file alone: the old text shows that neither the
        // planted file nor the link took over a.txt.
        QCOMPARE(readFile(folder, "a.txt"), QByteArray("old\n"));
    }
    ::close(held);
    ::close(folder);
}

void TestKeptFolderFiles::twoNamesNeverReadTheSameInTheManifest_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("a plain name as it is") << QByteArray("orders.txt") << QByteArray("orders.txt");
    QTest::newRow("a tab") << QByteArray("a\t.txt") << QByteArray("a\\x09.txt");
    // The case that makes the escaping reversible. A tab (byte 9) is written as \x09, so a name
    // that already spells \x09 must not pass unchanged: its backslash becomes \x5C, and the two
    // names stay apart in the manifest.
    QTest::newRow("a name spelling a tab's escape: its backslash escaped")
        << QByteArray("a\\x09.txt") << QByteArray("a\\x5Cx09.txt");
    QTest::newRow("CR LF as before") << QByteArray("a\r\n.txt") << QByteArray("a\\x0D\\x0A.txt");
    QTest::newRow("a lone LF apart from CR LF")
        << QByteArray("a\n.txt") << QByteArray("a\\x0A.txt");
    QTest::newRow("a lone CR apart from CR LF")
        << QByteArray("a\r.txt") << QByteArray("a\\x0D.txt");
    QTest::newRow("a double quote") << QByteArray("a\".txt") << QByteArray("a\\x22.txt");
}

void TestKeptFolderFiles::twoNamesNeverReadTheSameInTheManifest() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, written);
    std::string out;
    // The text is appended, so out starts empty and holds the one written name when it is
    // compared.
    appendManifestName(out, name.toStdString());
    QCOMPARE(QByteArray::fromStdString(out), written);
}

void TestKeptFolderFiles::aBatchSyncNamesTheFirstFileNotTheOneMade_data() {
    QTest::addColumn<std::vector<int>>("replaced");
    QTest::newRow("every file the one made") << std::vector<int>{};
    QTest::newRow("one replaced") << std::vector<int>{37};
    // The numbers of a row must be in ascending order, because the test takes the front one as the
    // file to be named: here t12.txt, even if the sync of t31.txt fails sooner.
    QTest::newRow("two replaced: the first in order is named") << std::vector<int>{12, 31};
}

void TestKeptFolderFiles::aBatchSyncNamesTheFirstFileNotTheOneMade() {
    QFETCH(std::vector<int>, replaced);
    QTemporaryDir dir;
    const int folder =
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    std::vector<MadeFileToSync> files;
    std::vector<int> held;
    // A file's number is also its index in files, so a row's numbers both pick the files to
    // replace and build the expected message. They have to stay below 50.
    for (int number = 0; number < 50; ++number) {
        const std::string name = "t" + std::to_string(number) + ".txt";
        writeFile(folder, name.c_str(), "a\n1\n");
        files.push_back(
            {.name = name, .made = *fileIdentityAt(folder, name), .path = "out/" + name});
        // Held open, so that the file put in its place cannot get its inode.
        held.push_back(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC));
    }
    for (const int number : replaced) {
        QCOMPARE(::unlinkat(folder, files[number].name.c_str(), 0), 0);
        writeFile(folder, files[number].name.c_str(), "planted\n");
    }
    // Several rounds: the syncs run at once, and whichever ends first, the
    // error is the first file's.
    for (int round = 0; round < 5; ++round) {
        try {
            syncMadeFiles(folder, files);
            QVERIFY2(replaced.empty(), "a file the run did not make was synced as its own");
        } catch (const Exception& error) {
            QVERIFY(!replaced.empty());
            QCOMPARE(error.Message(), "File out/t" + std::to_string(replaced.front()) +
                                          ".txt was replaced during the run - it is not put in "
                                          "place");
        }
    }
    for (const int fd : held) ::close(fd);
    ::close(folder);
}

QTEST_GUILESS_MAIN(TestKeptFolderFiles)
#include "TestKeptFolderFiles.moc"
