/*
 * Runs TabbedTextFile and checkOverwrite on a real temporary folder and compares error codes,
 * messages and the bytes left on disk. Each test function and each data row starts with a new
 * folder from init(). Failures are brought about through FileCalls: WriteRecorder stands between
 * the output file and the system's write, notes the sizes offered and refuses where a row tells it
 * to. A recorder has to outlive the file that uses its calls, so the tests declare it first. Steps
 * that depend on root rights are skipped or run in a child process.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <functional>
#include <optional>

#include "DestinationFolder.h"
#include "Exceptions.h"
#include "OverwriteGuard.h"
#include "TabbedTextFile.h"

using Sizes = std::vector<std::size_t>;
// QTest keeps the values of data columns in QVariant, so a type of one's own has to be declared as
// a metatype before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(Sizes)
Q_DECLARE_METATYPE(LineDelivery)

// The output file on a real folder, and the guard that keeps a run from
// writing into a folder that holds text files.
class TestOutputFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyLineIsOnDiskWhenWriteLineReturns();
    void linesReachTheSystemInPiecesOf128Bytes_data();
    void linesReachTheSystemInPiecesOf128Bytes();
    void blocksHoldWholeLinesOnly_data();
    void blocksHoldWholeLinesOnly();
    void aFailedWriteLeavesOnlyCompleteLines_data();
    void aFailedWriteLeavesOnlyCompleteLines();
    void aWriteTakenInPartKeepsEveryLineTakenWhole_data();
    void aWriteTakenInPartKeepsEveryLineTakenWhole();
    void creatingFails_data();
    void creatingFails();
    void aFilledFileSystemLeavesOnlyCompleteLines_data();
    void aFilledFileSystemLeavesOnlyCompleteLines();
    void anythingAtTheNameIsLeftAsItWas_data();
    void anythingAtTheNameIsLeftAsItWas();
    void aFailedCloseIsReportedAndTheFileIsClosedOnce();
    void overwriteGuard_data();
    void overwriteGuard();
    void aFolderThatCannotBeOpenedPasses();
    void aFolderThatCannotBeListedIsRefused();

private:
    std::string path(const QString& name) const { return dir_->filePath(name).toStdString(); }
    static QByteArray contents(const std::string& file);
    // What step gives when run in a child process as user uid of group gid.
    static std::string asUser(uid_t uid, gid_t gid, const std::function<std::string()>& step);

    // Declared before folder_ and so destroyed after it: the opened folder is let go before the
    // directory is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    // dir_, opened as a run opens its destination.
    std::unique_ptr<DestinationFolder> folder_;
};

// Records the size of every write and hands it on unless told to fail: at
// the write of index failAt, or once room bytes are taken, as a disk that
// fills takes what it still has room for and then refuses.
struct WriteRecorder {
    // Holds the sizes offered, not the sizes taken: a refused write and one taken in part are both
    // entered with their full count.
    Sizes sizes;
    // Counted from 0 over the recorder's whole life; SIZE_MAX means that no write is refused by
    // its index.
    std::size_t failAt = SIZE_MAX;
    // Bytes still to be taken. SIZE_MAX stands for no limit and is therefore not counted down.
    std::size_t room = SIZE_MAX;
    int failWith = ENOSPC;

    // Only write is replaced; the other calls stay as FileCalls sets them up. The lambda keeps a
    // pointer to this recorder, so the recorder must neither move nor die while the calls are in
    // use.
    FileCalls calls() {
        FileCalls result;
        result.write = [this](int fd, const void* data, std::size_t count) -> ssize_t {
            sizes.push_back(count);
            // The size has just been entered, so size() - 1 is the index of the current write.
            if (sizes.size() - 1 == failAt || room == 0) {
                errno = failWith;
                return -1;
            }
            // A write larger than the room is taken in part and reports success. With room 50 and
            // 100 bytes offered it returns 50, room drops to 0, and the next write is the one that
            // gets the error.
            const ssize_t written = ::write(fd, data, std::min(count, room));
            if (written > 0 && room != SIZE_MAX) room -= static_cast<std::size_t>(written);
            return written;
        };
        return result;
    }
};

// Lines of 100 bytes with their line end, each telling its number.
std::string numberedLine(int number) {
    std::string line = "line " + std::to_string(number) + " ";
    // Pads to 98 characters, which the line end \r\n brings to 100. Byte counts in the rows thus
    // turn into line counts by dividing by 100.
    line.resize(98, 'x');
    return line;
}

// QTest calls init() before every test function and every data row, so no row sees files of
// another. Replacing dir_ removes the previous directory.
void TestOutputFiles::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = std::make_unique<DestinationFolder>(dir_->path().toStdString());
}

std::string TestOutputFiles::asUser(uid_t uid, gid_t gid,
                                    const std::function<std::string()>& step) {
    // The step's result comes back through a pipe, because what the child changes in its memory is
    // not seen by the parent. The change of user also stays in the child, and the test process
    // keeps its rights.
    int channel[2];
    if (::pipe(channel) != 0) return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Sent back if one of the three calls below fails, so the step is not run with rights it
        // should not have and the caller's comparison shows the reason.
        std::string result = "<could not become the user>";
        // The user is changed last: once root is given up, setgroups and setgid would be refused.
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
            result = step();
        // The child then leaves by _exit, which runs no destructors or exit handlers; otherwise it
        // could remove the temporary folder that the parent still uses.
        const ssize_t ignored = ::write(channel[1], result.data(), result.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[256];
    ssize_t count = 0;
    // read returns 0 only when no write end is open any more. That is why the parent closes its
    // own copy first; with it open, the loop would wait for ever after the child's exit.
    while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(count));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

QByteArray TestOutputFiles::contents(const std::string& file) {
    QFile f(QString::fromStdString(file));
    // A file that is missing or cannot be opened gives a text of its own, so it is not mistaken
    // for an empty file. Without the Text flag the \r\n line ends are read as they stand.
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

void TestOutputFiles::everyLineIsOnDiskWhenWriteLineReturns() {
    const std::string file = path("ORDERS.txt");
    TabbedTextFile out(*folder_, "ORDERS.txt");
    // An empty result, not "<unreadable>", shows that the constructor has already created the
    // file.
    QCOMPARE(contents(file), QByteArray());
    out.writeLine("Id\tName");
    QCOMPARE(contents(file), QByteArray("Id\tName\r\n"));
    out.writeLine("");
    QCOMPARE(contents(file), QByteArray("Id\tName\r\n\r\n"));
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // 18 bytes expected below are 9 for the first line, 2 for the empty one and 5 + 2 for this
    // one.
    out.writeLine(std::string_view("1\tA\0B", 5));
    out.close();
    QCOMPARE(contents(file), QByteArray("Id\tName\r\n\r\n1\tA\0B\r\n", 18));
}

void TestOutputFiles::linesReachTheSystemInPiecesOf128Bytes_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<Sizes>("writes");
    // The sizes include the two bytes of the line end, so a line of length 0 is a write of 2.
    QTest::newRow("an empty line is one write of its line end") << 0 << Sizes{2};
    QTest::newRow("a short line is one write") << 10 << Sizes{12};
    QTest::newRow("a line that fills the buffer exactly needs no second write")
        << 126 << Sizes{128};
    // 127 characters and the \r fill the 128 bytes; the \n is left for a write of 1.
    QTest::newRow("a line end that spills over is flushed on its own") << 127 << Sizes{128, 1};
    // 300 + 2 bytes are 128 + 128 + 46.
    QTest::newRow("a long line goes in full pieces, then the flush") << 300 << Sizes{128, 128, 46};
}

void TestOutputFiles::linesReachTheSystemInPiecesOf128Bytes() {
    QFETCH(int, length);
    QFETCH(Sizes, writes);
    WriteRecorder recorder;
    const std::string file = path("t.txt");
    const std::string line(static_cast<std::size_t>(length), 'x');
    TabbedTextFile out(*folder_, "t.txt", recorder.calls());
    out.writeLine(line);
    QCOMPARE(recorder.sizes, writes);
    out.close();
    // The same list again: close() finds nothing left to write, since each line was flushed when
    // writeLine returned.
    QCOMPARE(recorder.sizes, writes);
    QCOMPARE(contents(file), QByteArray::fromStdString(line + "\r\n"));
}

void TestOutputFiles::blocksHoldWholeLinesOnly_data() {
    QTest::addColumn<Sizes>("lines");  // lengths, without the line end
    QTest::addColumn<Sizes>("writesBeforeClose");
    QTest::addColumn<Sizes>("writes");
    // 12 + 2 + 22 bytes make the single write of 36. Nothing is written before the close, so a
    // caller that needs the lines on disk has to close the file.
    QTest::newRow("short lines wait for the close, then go in one write")
        << Sizes{10, 0, 20} << Sizes{} << Sizes{36};
    // 40002 + 30002 bytes would pass the 65536 of a block, so the first line goes out alone and
    // the second waits for the close.
    QTest::newRow("a line that would take the block past its size starts the next block")
        << Sizes{40000, 30000} << Sizes{40002} << Sizes{40002, 30002};
    // 65534 + 2 is exactly 65536: the full block is written without waiting for another line.
    QTest::newRow("a line that fills the block exactly goes at once")
        << Sizes{65534, 5} << Sizes{65536} << Sizes{65536, 7};
    // The 102 bytes already waiting go first, which keeps the lines in order; then the long line
    // goes in one write of 70002.
    QTest::newRow("a line longer than a block goes alone, at once")
        << Sizes{100, 70000, 10} << Sizes{102, 70002} << Sizes{102, 70002, 12};
}

// The file hands on whole lines only, in blocks: a line is never split
// between two writes of its own making.
void TestOutputFiles::blocksHoldWholeLinesOnly() {
    QFETCH(Sizes, lines);
    QFETCH(Sizes, writesBeforeClose);
    QFETCH(Sizes, writes);
    WriteRecorder recorder;
    const std::string file = path("t.txt");
    std::string expected;
    TabbedTextFile out(*folder_, "t.txt", recorder.calls(), LineDelivery::WholeLineBlocks);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each line has a letter of its own, so lines swapped or mixed up would show in the
        // contents and not only in the sizes.
        const std::string line(lines[i], static_cast<char>('a' + i));
        out.writeLine(line);
        expected += line + "\r\n";
    }
    QCOMPARE(recorder.sizes, writesBeforeClose);
    out.close();
    QCOMPARE(recorder.sizes, writes);
    QCOMPARE(contents(file), QByteArray::fromStdString(expected));
}

void TestOutputFiles::aFailedWriteLeavesOnlyCompleteLines_data() {
    // Index of the refused write. The header is write 0, so the second line starts at 1.
    QTest::addColumn<std::size_t>("failAt");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The writes of the second line: two full pieces, then the flush of the rest.
    QTest::newRow("the first piece of a line fails")
        << std::size_t{1} << ENOSPC << 101 << "Disk full";
    QTest::newRow("a later piece fails: the pieces before it are taken off again")
        << std::size_t{2} << ENOSPC << 101 << "Disk full";
    QTest::newRow("the flush of the line's end fails")
        << std::size_t{3} << ENOSPC << 101 << "Disk full";
    // Only ENOSPC is turned into 101 here; EFBIG is expected to come through with its own number.
    QTest::newRow("a file-size limit met in the middle of a line")
        << std::size_t{3} << EFBIG << EFBIG << "File too large";
}

void TestOutputFiles::aFailedWriteLeavesOnlyCompleteLines() {
    QFETCH(std::size_t, failAt);
    QFETCH(int, errorNumber);
    QFETCH(int, code);
    QFETCH(QString, message);
    WriteRecorder recorder;
    recorder.failWith = errorNumber;
    const std::string file = path("t.txt");
    TabbedTextFile out(*folder_, "t.txt", recorder.calls());
    out.writeLine("header");
    // Only this one index is refused. Bytes offered once more at the close would therefore be
    // written and would show in the last comparison.
    recorder.failAt = failAt;
    // 276 characters and the line end make writes of 128, 128 and 22. Each piece has its own
    // letter, so a piece left behind can be told from the contents.
    std::string line(128, 'a');
    line += std::string(128, 'b') + std::string(20, 'c');
    try {
        out.writeLine(line);
        QFAIL("the failed write was not reported");
    } catch (const EInOutError& error) {
        QCOMPARE(error.ErrorCode(), code);
        QCOMPARE(QString::fromStdString(error.Message()), message);
    }
    // With failAt 2, the file had grown to 8 + 128 bytes before the refusal; it has to be cut back
    // to the 8 of the header.
    QCOMPARE(contents(file), QByteArray("header\r\n"));
    // Nothing of the refused line is offered again when the file is closed.
    const std::size_t writes = recorder.sizes.size();
    out.close();
    QCOMPARE(recorder.sizes.size(), writes);
    QCOMPARE(contents(file), QByteArray("header\r\n"));
}

void TestOutputFiles::aWriteTakenInPartKeepsEveryLineTakenWhole_data() {
    QTest::addColumn<LineDelivery>("delivery");
    QTest::addColumn<std::size_t>("room");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("keptLines");
    for (const auto& [name, delivery] :
         {std::pair{"each line", LineDelivery::EachLine},
          std::pair{"whole-line blocks", LineDelivery::WholeLineBlocks}}) {
        // Fills in the first column and returns the row, so each call below adds only room, error
        // number and kept lines.
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s: %s", name, what) << delivery;
        };
        row("no room at all leaves the file empty") << std::size_t{0} << ENOSPC << 0;
        // 4950 bytes hold 49 lines of 100; the 50 bytes of the next line have to go again.
        row("room inside a line keeps the lines before it") << std::size_t{4950} << ENOSPC << 49;
        row("room up to a line's end keeps that line") << std::size_t{3000} << ENOSPC << 30;
        // A block takes 655 lines, or 65500 bytes, as one more would pass 65536. The second block
        // then gets 4550 bytes, which is 45 whole lines, and 655 + 45 gives 700.
        row("a size limit inside the second block") << std::size_t{70050} << EFBIG << 700;
        // With whole-line blocks the last 345 lines wait for the close, so here the error comes
        // from close() and not from writeLine().
        row("room for all but the last byte keeps all but the last line")
            << std::size_t{99999} << ENOSPC << 999;
    }
}

// However the lines were handed on, the file keeps exactly the lines the
// system took whole: the window and vorn-export leave the same file on a
// full disk or at a size limit.
void TestOutputFiles::aWriteTakenInPartKeepsEveryLineTakenWhole() {
    QFETCH(LineDelivery, delivery);
    QFETCH(std::size_t, room);
    QFETCH(int, errorNumber);
    QFETCH(int, keptLines);
    WriteRecorder recorder;
    recorder.room = room;
    recorder.failWith = errorNumber;
    const std::string file = path("t.txt");
    std::string expected;
    for (int i = 0; i < keptLines; ++i) expected += numberedLine(i) + "\r\n";
    int error = 0;
    // Stays empty if the error came only from close(), as there is then no later call whose writes
    // could be compared.
    std::optional<std::size_t> writesAtFailure;
    TabbedTextFile out(*folder_, "t.txt", recorder.calls(), delivery);
    try {
        for (int i = 0; i < 1000; ++i) out.writeLine(numberedLine(i));
    } catch (const EInOutError& failed) {
        error = failed.ErrorCode();
        writesAtFailure = recorder.sizes.size();
    }
    try {
        out.close();
    } catch (const EInOutError& failed) {
        // An error may be reported once only: if writeLine has already thrown, a throw from
        // close() fails the test.
        QCOMPARE(error, 0);
        error = failed.ErrorCode();
    }
    QCOMPARE(error, errorNumber == ENOSPC ? 101 : EFBIG);
    QCOMPARE(contents(file), QByteArray::fromStdString(expected));
    // Nothing refused is offered again when the file is closed after a failure.
    if (writesAtFailure) QCOMPARE(recorder.sizes.size(), *writesAtFailure);
}

void TestOutputFiles::creatingFails_data() {
    QTest::addColumn<QString>("relativeFolder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder that is gone gives an invalid filename")
        << "gone"
        << "a.txt" << 3 << "Invalid filename";
    QTest::newRow("a regular file as the folder gives an invalid filename")
        << "plain"
        << "a.txt" << 3 << "Invalid filename";
    // The folder "." exists, so the length of the name is the only thing wrong in this row.
    QTest::newRow("a name longer than the system allows gives an invalid filename")
        << "." << QString(300, 'n') << 3 << "Invalid filename";
}

void TestOutputFiles::creatingFails() {
    QFETCH(QString, relativeFolder);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Made and removed again, which shows that the folder could exist there and that its absence
    // alone is what the row tests.
    QVERIFY(QDir(dir_->path()).mkdir("gone"));
    QVERIFY(QDir(dir_->path()).rmdir("gone"));
    QFile plain(dir_->filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    try {
        // Folder and file are both built inside the try, so the error may come from either step.
        TabbedTextFile out(DestinationFolder(path(relativeFolder)), name.toStdString());
        QFAIL("the file was created");
    } catch (const EInOutError& error) {
        QCOMPARE(error.ErrorCode(), code);
        QCOMPARE(QString::fromStdString(error.Message()), message);
    }
}

void TestOutputFiles::aFilledFileSystemLeavesOnlyCompleteLines_data() {
    QTest::addColumn<LineDelivery>("delivery");
    QTest::newRow("each line") << LineDelivery::EachLine;
    QTest::newRow("whole-line blocks") << LineDelivery::WholeLineBlocks;
}

// A real file system filled in the middle of a line; both ways of handing on
// lines keep every line that fitted. Mounting one needs root; elsewhere the
// rows of aWriteTakenInPartKeepsEveryLineTakenWhole show the same cut
// through the file calls.
void TestOutputFiles::aFilledFileSystemLeavesOnlyCompleteLines() {
    QFETCH(LineDelivery, delivery);
    const std::string mountPoint = path("small");
    QVERIFY(QDir(dir_->path()).mkdir("small"));
    if (::geteuid() != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
        QSKIP("cannot mount a small file system here");
    }
    // Unmounts on every way out of the test, a failed comparison included. It is declared before
    // the output file and so destroyed after it: a mount with a file still open on it would be
    // busy.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};
    // 300 bytes a line never fill 16 KiB exactly: the disk fills inside a line.
    const std::string line(298, 'x');
    int code = 0;
    // The folder is a temporary that ends with this declaration, so the file must not go on using
    // a reference to it in the writes that follow.
    TabbedTextFile out(DestinationFolder(mountPoint), "t.txt", {}, delivery);
    try {
        for (int lines = 0; lines < 1000; ++lines) out.writeLine(line);
    } catch (const EInOutError& error) {
        code = error.ErrorCode();
    }
    try {
        out.close();
    } catch (const EInOutError& error) {
        QCOMPARE(code, 0);
        code = error.ErrorCode();
    }
    const QByteArray written = contents(mountPoint + "/t.txt");
    QCOMPARE(code, 101);
    // 16384 / 300 gives 54 whole lines, or 16200 bytes; the 184 bytes left cannot hold the 55th.
    QCOMPARE(written, QByteArray::fromStdString(line + "\r\n").repeated(16 * 1024 / 300));
}

enum class Planted { File, Folder, Link, DanglingLink, HardLink, Fifo, FifoWithReader, Device };
Q_DECLARE_METATYPE(Planted)

void TestOutputFiles::anythingAtTheNameIsLeftAsItWas_data() {
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString alreadyThere = "Output file t.txt already exists - select a different folder";
    const QString notAFile =
        "Output file t.txt is a link or a special file - select a different folder";
    QTest::newRow("a file of its own") << Planted::File << EEXIST << alreadyThere;
    QTest::newRow("a folder") << Planted::Folder << EEXIST << alreadyThere;
    QTest::newRow("a symbolic link to a file elsewhere") << Planted::Link << 105 << notAFile;
    QTest::newRow("a symbolic link to no file yet") << Planted::DanglingLink << 105 << notAFile;
    // A hard link is a regular file like the one in the first row, yet it is expected to count as
    // a link, because writing to it would change the file elsewhere.
    QTest::newRow("a second name of a file elsewhere") << Planted::HardLink << 105 << notAFile;
    QTest::newRow("a FIFO nobody reads, which would hold the run in open()")
        << Planted::Fifo << 105 << notAFile;
    QTest::newRow("a FIFO with a reader") << Planted::FifoWithReader << 105 << notAFile;
    QTest::newRow("a device") << Planted::Device << 105 << notAFile;
}

// Only a file the output file made itself is written: whatever is at the
// name is left as it was, and nothing outside the folder is created,
// emptied or written.
void TestOutputFiles::anythingAtTheNameIsLeftAsItWas() {
    QFETCH(Planted, planted);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Stands for everything outside the destination. Both temporary folders are made in the
    // system's temporary path, as the hard link needs the two names on one file system.
    QTemporaryDir elsewhere;
    const std::string target = elsewhere.filePath("kept").toStdString();
    const std::string absent = elsewhere.filePath("absent.txt").toStdString();
    QFile kept(QString::fromStdString(target));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    const std::string name = path("t.txt");
    int reader = -1;
    switch (planted) {
        case Planted::File:
            // A copy is a file with a single name, unlike the hard link below, which shares its
            // data with the target.
            QVERIFY(QFile::copy(QString::fromStdString(target), QString::fromStdString(name)));
            break;
        case Planted::Folder:
            QCOMPARE(::mkdir(name.c_str(), 0700), 0);
            break;
        case Planted::Link:
            QCOMPARE(::symlink(target.c_str(), name.c_str()), 0);
            break;
        case Planted::DanglingLink:
            QCOMPARE(::symlink(absent.c_str(), name.c_str()), 0);
            break;
        case Planted::HardLink:
            QCOMPARE(::link(target.c_str(), name.c_str()), 0);
            break;
        case Planted::Fifo:
            QCOMPARE(::mkfifo(name.c_str(), 0600), 0);
            break;
        case Planted::FifoWithReader:
            QCOMPARE(::mkfifo(name.c_str(), 0600), 0);
            // O_NONBLOCK lets the reader open the FIFO without waiting for a writer. With a reader
            // present, opening it for writing would not block either, so a line could really pass
            // through.
            reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(reader >= 0);
            break;
        case Planted::Device:
            // Making a device node takes special rights; where they are missing, the row is
            // skipped.
            if (::mknod(name.c_str(), S_IFBLK | 0600, makedev(7, 7)) != 0)
                QSKIP("cannot make a device node here");
            break;
    }
    WriteRecorder recorder;
    try {
        TabbedTextFile out(*folder_, "t.txt", recorder.calls());
        out.writeLine("line");
        QFAIL("the name was written through");
    } catch (const EInOutError& error) {
        QCOMPARE(error.ErrorCode(), code);
        QCOMPARE(QString::fromStdString(error.Message()), message);
    }
    // No write was even tried. The checks below cover what opening alone could do: empty the
    // target, or create the file that the dangling link names.
    QVERIFY(recorder.sizes.empty());
    QCOMPARE(contents(target), QByteArray("kept"));
    if (planted == Planted::File) QCOMPARE(contents(name), QByteArray("kept"));
    if (planted == Planted::Folder) QVERIFY(QDir(QString::fromStdString(name)).isEmpty());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(absent)));
    if (reader >= 0) {
        char byte = 0;
        // 0 means that the FIFO is empty and nobody has it open for writing; a line sent through
        // it would give 1 here.
        QCOMPARE(::read(reader, &byte, 1), ssize_t(0));  // no writer ever came
        ::close(reader);
    }
}

void TestOutputFiles::aFailedCloseIsReportedAndTheFileIsClosedOnce() {
    int closes = 0;
    FileCalls calls;
    // The descriptor is really closed before the error is reported, so a second call would meet a
    // number that is free or already belongs to another file.
    calls.close = [&closes](int fd) {
        ++closes;
        ::close(fd);
        // Set after the real close, which could change errno itself.
        errno = EIO;
        return -1;
    };
    const std::string file = path("t.txt");
    {
        // The inner block ends before closes is compared, so a close made by the destructor would
        // be counted too.
        TabbedTextFile out(*folder_, "t.txt", calls);
        out.writeLine("kept");
        try {
            out.close();
            QFAIL("the failed close was not reported");
        } catch (const EInOutError& error) {
            // EIO is 5 on Linux, and the message carries the same number.
            QCOMPARE(error.ErrorCode(), EIO);
            QCOMPARE(error.Message(), std::string("I/O error 5"));
        }
        // Has to return without an error and without calling close again, although the first call
        // threw.
        out.close();
    }
    QCOMPARE(closes, 1);
    QCOMPARE(contents(file), QByteArray("kept\r\n"));
}

void TestOutputFiles::overwriteGuard_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("refused");
    QTest::newRow("an empty folder passes") << QStringList{} << QStringList{} << false;
    // Not one of these names ends in .txt: the ending counts, not the letters somewhere in the
    // name.
    QTest::newRow("other files pass")
        << QStringList{"a.db", "notes.txt.bak", "txt", "a.text"} << QStringList{} << false;
    // Only the folder's own entries count; the guard does not go down into subfolders.
    QTest::newRow("a text file in a subfolder passes")
        << QStringList{"sub/old.txt"} << QStringList{"sub"} << false;
    QTest::newRow("an unrelated text file is refused")
        << QStringList{"readme.txt"} << QStringList{} << true;
    QTest::newRow("upper case counts") << QStringList{"ORDERS.TXT"} << QStringList{} << true;
    QTest::newRow("a hidden text file counts")
        << QStringList{".notes.txt"} << QStringList{} << true;
    QTest::newRow("a file named only .txt counts") << QStringList{".txt"} << QStringList{} << true;
    // Entries are judged by name alone, whatever their kind, and in any mix of upper and lower
    // case.
    QTest::newRow("a folder whose name ends in .txt counts")
        << QStringList{} << QStringList{"old.Txt"} << true;
}

void TestOutputFiles::overwriteGuard() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, refused);
    const QDir dir(dir_->path());
    // Folders come first, because a file such as sub/old.txt needs its folder to be there.
    for (const QString& folder : folders) QVERIFY(dir.mkdir(folder));
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    try {
        checkOverwrite(*folder_);
        // Reached only if the guard let the folder pass; a refusal goes to the catch, where
        // refused has to be true.
        QVERIFY(!refused);
    } catch (const Exception& error) {
        QVERIFY(refused);
        QCOMPARE(error.Message(),
                 std::string("Possible overwrite of existing text files - select a different "
                             "folder"));
    }
}

void TestOutputFiles::aFolderThatCannotBeOpenedPasses() {
    QFile plain(dir_->filePath("plain.txt"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Passing means that no exception leaves. A missing folder and a regular file in its place are
    // let through here, and creatingFails shows that no output file can be made in either.
    checkOverwrite(DestinationFolder(path("gone") + "/"));
    checkOverwrite(DestinationFolder(path("plain.txt") + "/"));
}

// A folder the user may write into but not list (mode 0333) may hold text
// files the guard cannot see: it is refused. Root lists every folder, so
// there the guard runs as an unprivileged user in a child process.
void TestOutputFiles::aFolderThatCannotBeListedIsRefused() {
    const std::string folder = path("writeOnly") + "/";
    QVERIFY(QDir(dir_->path()).mkdir("writeOnly"));
    QFile hidden(QString::fromStdString(folder + "orders.txt"));
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.write("kept");
    hidden.close();
    QCOMPARE(::chmod(folder.c_str(), 0333), 0);
    // Gives the outcome as text, since a check that failed in the child process would not reach
    // the parent's test result. The folder is opened inside the lambda, and so with the rights of
    // the user it runs as.
    const auto guard = [&folder]() -> std::string {
        try {
            checkOverwrite(DestinationFolder(folder));
            return "passed";
        } catch (const Exception& error) {
            return error.Message();
        }
    };
    std::string outcome;
    if (::geteuid() != 0) {
        outcome = guard();
    } else {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            QSKIP("no unprivileged user here");
        }
        // QTemporaryDir makes its folder for the owner only. 0711 lets the other user pass through
        // to writeOnly by name, without being able to list the folder above it.
        QCOMPARE(::chmod(dir_->path().toLocal8Bit().constData(), 0711), 0);
        outcome = asUser(nobody->pw_uid, nobody->pw_gid, guard);
    }
    QCOMPARE(outcome,
             "The entries of folder " + folder + " cannot be read - select a different folder");
    // The right to list is given back, so that the temporary directory can be removed together
    // with what is in it.
    QCOMPARE(::chmod(folder.c_str(), 0700), 0);
    QCOMPARE(contents(folder + "orders.txt"), QByteArray("kept"));
}

QTEST_GUILESS_MAIN(TestOutputFiles)
#include "TestOutputFiles.moc"
