/*
 * Checks the sandbox of a table reader process from outside and from within. A HeldReader brings a
 * real reader to a stop in mid-table and notes its pid and descriptors; InjectedCalls then makes
 * system calls inside that process, and the results are compared with a table of probes. A second
 * check runs the reader's own filter program over call numbers and arguments without making the
 * calls, and holds it against the list in ReaderConfinement. The remaining tests look at resource
 * limits, at how the address space limit grows for a large file, and at a plain read. Their order
 * counts, because one of them gives up a capability of the test process for good.
 */
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FilterProgram.h"
#include "InjectedCalls.h"
#include "ReaderAwareTestMain.h"
#include "TableFixture.h"
#include "TableText.h"
#include "client/ReaderClient.h"
#include "datalayer/EngineSession.h"
#include "ground/ReaderLaunch.h"
#include "ground/TableFiles.h"
#include "reader/ReaderConfinement.h"

namespace {

#if defined(VORN_SANITIZED)
// Under a sanitizer the reader keeps the program's standard error and has no address space limit,
// so one expectation changes and the memory tests are skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What a test holds: a table file whose reading is under way in a reader
// of its own, waiting for the program's next request, and a file of the
// user's that the reader was never handed.
struct HeldReader {
    // Members are destroyed in reverse order, so the client goes before the fixture whose files it
    // has been reading.
    TableFixture fixture;
    ReaderClient client;
    std::string tablePath;
    std::string secretPath;
    pid_t pid = -1;
    // The reader's descriptors, by number: what each points at.
    std::map<int, std::string> descriptors;
    // Stays -1 when no descriptor of the reader leads to tablePath; tests that need the table
    // check for a number above 3 first.
    int tableFd = -1;

    // Brings the reader to a known point: the table is described, a select is begun and the
    // records are counted, but nothing here asks for the rows to be read to their end. The
    // descriptors are listed last, since the table has to be open by then.
    HeldReader() {
        std::vector<std::vector<FixtureValue>> rows;
        // More records than one batch holds: the reader keeps the file open.
        for (int row = 0; row < 2000; ++row) rows.push_back({std::string("value")});
        fixture.addTable("t.db", {{"V", "TEXT"}}, rows);
        // The links in /proc/<pid>/fd show resolved paths. Without canonical(), a symbolic link in
        // the data folder's path would make the comparison with tablePath below fail.
        tablePath = std::filesystem::canonical(fixture.dataFolder() + "/t.db").string();
        secretPath = fixture.writeFile("secret", "hunter2");
        chmod(secretPath.c_str(), 0600);
        const std::uint32_t table = client.newTable();
        const TableFiles files = TableFiles::open(tablePath);
        client.described(client.ask(ReaderRequest::Describe, table, files, {}));
        const ReaderTicket reading = client.ask(ReaderRequest::Select, table, files, {});
        client.selected(reading);
        client.count(client.countRecords(table, reading));
        pid = readerOf(getpid());
        for (const auto& entry : std::filesystem::directory_iterator(procFds())) {
            const int fd = std::stoi(entry.path().filename().string());
            descriptors[fd] = std::filesystem::read_symlink(entry.path()).string();
            if (descriptors[fd] == tablePath) tableFd = fd;
        }
    }

    std::string procFds() const { return "/proc/" + std::to_string(pid) + "/fd"; }

    // The table reader among the children of process parent.
    static pid_t readerOf(pid_t parent) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            // Entries of /proc that are no process have no such stat line, and a process may end
            // during the walk; both are passed over.
            if (!std::getline(stat, line)) continue;
            // The name in parentheses may itself hold spaces or parentheses, so the fields are
            // counted from the last one. From "4242 (vorn-reader) S 4200 ..." the text after
            // nameEnd + 2 is "S 4200 ...", which gives state S and parent 4200.
            const std::size_t nameEnd = line.rfind(')');
            if (nameEnd == std::string::npos || line.find("(vorn-reader)") == std::string::npos)
                continue;
            std::istringstream rest(line.substr(nameEnd + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid == parent) return std::stoi(entry.path().filename().string());
        }
        return -1;
    }
};

// The right to raise a hard limit, in this process's effective set; giving
// it up for good (false when that fails).
__user_cap_data_struct* capabilities(__user_cap_data_struct (&data)[2]) {
    // Pid 0 in the header means the calling thread. Version 3 carries 64 capability bits in two
    // structures of 32, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0 ? data : nullptr;
}

// CAP_SYS_RESOURCE is 24, so this is bit 24 (24 % 32) of element 0 (24 / 32) in the capability
// arrays below.
constexpr std::uint32_t kResourceBit = 1u << (CAP_SYS_RESOURCE % 32);

// A failed capget counts as not having the right, which makes the test that needs it skip rather
// than fail.
bool hasResourceRight() {
    __user_cap_data_struct data[2] = {};
    return capabilities(data) && (data[CAP_SYS_RESOURCE / 32].effective & kResourceBit) != 0;
}

// Reads the current sets first, so that capset changes this one bit and leaves the other
// capabilities as they are.
bool dropResourceRight() {
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data)) return false;
    data[CAP_SYS_RESOURCE / 32].effective &= ~kResourceBit;
    // Clearing the effective bit alone could be undone later, since a process may raise again what
    // its permitted set still holds.
    data[CAP_SYS_RESOURCE / 32].permitted &= ~kResourceBit;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

// A call made inside the held reader, and what it must give.
struct Probe {
    // Also the name of the test row, so it should say what is expected and differ from the other
    // names.
    const char* name;
    std::function<std::optional<long>(InjectedCalls&, const HeldReader&)> make;
    // The result expected: a negative errno value, or a value; nothing: the
    // call ends the reader.
    std::optional<long> expected;
};

// Sign-extends to the full register width: AT_FDCWD, which is -100, becomes 0xffffffffffffff9c.
unsigned long arg(long value) {
    return static_cast<unsigned long>(value);
}

// A pipe of the reader's own: its two descriptors, read end first.
std::pair<long, long> pipeIn(InjectedCalls& calls) {
    // The kernel writes the two numbers into the reader's memory at the placed address, not into
    // this array, so they have to be read back after the call.
    int ends[2] = {-1, -1};
    const unsigned long at = calls.place(ends, sizeof ends);
    // An empty result, from a reader that has ended, also compares unequal to 0 and gives the pair
    // of -1.
    if (calls.call(SYS_pipe2, {at, 0}) != 0) return {-1, -1};
    std::memcpy(ends, calls.read(at, sizeof ends).data(), sizeof ends);
    return {ends[0], ends[1]};
}

// Without a pipe the result is empty, which matches no errno value. A probe that expects -EPERM
// therefore fails instead of taking a failed set-up for a refusal.
std::optional<long> fcntlOnPipe(InjectedCalls& calls, long command, long value) {
    const auto [readEnd, writeEnd] = pipeIn(calls);
    if (readEnd < 0) return std::nullopt;
    return calls.call(SYS_fcntl, {arg(writeEnd), arg(command), arg(value)});
}

// Built once and kept, because the data function hands out indexes into this vector and the test
// looks them up again. The lambdas run in the test process: a getpid() written in one names the
// program, while what goes through calls happens in the reader.
const std::vector<Probe>& probes() {
    static const std::vector<Probe> all = {
        // What a reader taken over could do before: each must fail now.
        {"reading standard input takes nothing typed at the program's terminal",
         [](InjectedCalls& calls, const HeldReader&) {
             // Expects 0, the end of file that /dev/null gives. A reader that had inherited the
             // program's standard input would get the 8 bytes of "hunter2\n" that initTestCase
             // left there, and 16 bytes of room would take them all.
             char buffer[16] = {};
             return calls.call(SYS_read, {0, calls.place(buffer, sizeof buffer), sizeof buffer});
         },
         0},
        {"fcntl F_SETOWN on a pipe of its own is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return fcntlOnPipe(calls, F_SETOWN, getpid());
         },
         -EPERM},
        {"fcntl F_SETOWN_EX is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             const f_owner_ex owner{F_OWNER_PID, getpid()};
             const auto [readEnd, writeEnd] = pipeIn(calls);
             return calls.call(SYS_fcntl,
                               {arg(writeEnd), F_SETOWN_EX, calls.place(&owner, sizeof owner)});
         },
         -EPERM},
        {"fcntl F_SETSIG is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return fcntlOnPipe(calls, F_SETSIG, SIGKILL);
         },
         -EPERM},
        {"fcntl F_SETFL with O_ASYNC is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return fcntlOnPipe(calls, F_SETFL, O_ASYNC);
         },
         -EPERM},
        {"fcntl F_SETPIPE_SZ is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return fcntlOnPipe(calls, F_SETPIPE_SZ, 1 << 20);
         },
         -EPERM},
        {"fcntl F_SETLEASE on the table is refused",
         [](InjectedCalls& calls, const HeldReader& held) {
             return calls.call(SYS_fcntl, {arg(held.tableFd), F_SETLEASE, F_RDLCK});
         },
         -EPERM},
        {"fcntl F_NOTIFY is refused",
         [](InjectedCalls& calls, const HeldReader& held) {
             // The table is no directory, so the kernel itself would answer with another error;
             // EPERM shows that the call was stopped before it got there.
             return calls.call(SYS_fcntl, {arg(held.tableFd), F_NOTIFY, DN_MODIFY});
         },
         -EPERM},
        {"newfstatat of a path never handed over is refused, AT_EMPTY_PATH or not",
         [](InjectedCalls& calls, const HeldReader& held) {
             // AT_EMPTY_PATH matters to the kernel only when the path is empty; with a real path
             // the lookup goes ahead. A filter sees the pointer but not the text behind it, so a
             // rule that let the flag through would let this path through too.
             struct stat info {};
             return calls.call(SYS_newfstatat, {arg(AT_FDCWD), calls.place(held.secretPath),
                                                calls.place(&info, sizeof info), AT_EMPTY_PATH});
         },
         -EPERM},
        {"statx of a path never handed over is refused, AT_EMPTY_PATH or not",
         [](InjectedCalls& calls, const HeldReader& held) {
             char buffer[256] = {};
             return calls.call(SYS_statx,
                               {arg(AT_FDCWD), calls.place(held.secretPath), AT_EMPTY_PATH, 0x7ff,
                                calls.place(buffer, sizeof buffer)});
         },
         -EPERM},
        {"prlimit64 of its own address space is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             // Pid 0 stands for the caller, here the reader.
             const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
             return calls.call(SYS_prlimit64,
                               {0, RLIMIT_AS, calls.place(&unlimited, sizeof unlimited), 0});
         },
         -EPERM},
        {"ioctl TIOCSTI on standard input is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             const char typed = 'x';
             // Standard input is /dev/null, where the kernel would answer ENOTTY; EPERM therefore
             // comes from the filter.
             return calls.call(SYS_ioctl, {0, TIOCSTI, calls.place(&typed, 1)});
         },
         -EPERM},
        {"ioctl FIONREAD on its link is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             int waiting = 0;
             // Descriptor 3 is the reader's link to the program. Asking how many bytes wait there
             // is harmless and would work on a socket, so a refusal shows that ioctl is not let
             // through even for such a request.
             return calls.call(SYS_ioctl, {3, FIONREAD, calls.place(&waiting, sizeof waiting)});
         },
         -EPERM},
        // What held before and holds still.
        {"openat of the user's file is refused",
         [](InjectedCalls& calls, const HeldReader& held) {
             // A file mode that forbids opening would give EACCES, so EPERM tells the filter's
             // refusal from an ordinary one.
             return calls.call(SYS_openat,
                               {arg(AT_FDCWD), calls.place(held.secretPath), O_RDONLY, 0});
         },
         -EPERM},
        {"a network socket is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return calls.call(SYS_socket, {AF_INET, SOCK_STREAM, 0UL});
         },
         -EPERM},
        {"execve is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             const unsigned long path = calls.place(std::string("/bin/true"));
             // The array holds addresses valid in the reader, so the string must be placed before
             // the array that points at it; the 0 ends the list.
             const unsigned long argv[] = {path, 0};
             return calls.call(SYS_execve, {path, calls.place(argv, sizeof argv), 0});
         },
         -EPERM},
        {"kill of the program is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             // Signal 0 only tests whether a signal could be sent, so the test process survives
             // even if the call goes through.
             return calls.call(SYS_kill, {arg(getpid()), 0});
         },
         -EPERM},
        {"tgkill of the program is refused",
         [](InjectedCalls& calls, const HeldReader&) {
             return calls.call(SYS_tgkill, {arg(getpid()), arg(getpid()), 0});
         },
         -EPERM},
        {"ftruncate of the table is refused",
         [](InjectedCalls& calls, const HeldReader& held) {
             // On a descriptor open for reading only the kernel would say EINVAL; EPERM shows that
             // the filter answers first.
             return calls.call(SYS_ftruncate, {arg(held.tableFd), 0});
         },
         -EPERM},
        {"a write to the table fails: it is open read-only",
         [](InjectedCalls& calls, const HeldReader& held) {
             // EBADF is the kernel's answer, not the filter's: write itself is allowed, and the
             // descriptor's read-only mode is what protects the table.
             return calls.call(SYS_write, {arg(held.tableFd), calls.place(std::string("x")), 1});
         },
         -EBADF},
        {"a shared writable map of the table fails",
         [](InjectedCalls& calls, const HeldReader& held) {
             const std::optional<long> mapped = calls.call(
                 SYS_mmap, {0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, arg(held.tableFd), 0});
             // A successful map returns an address that differs from run to run. It is turned into
             // 0, as is an empty result, so that a failure reads the same each time; an errno
             // value passes unchanged.
             return mapped && *mapped < 0 ? mapped : std::optional<long>(0);
         },
         -EACCES},
        {"an x32 call ends the reader",
         [](InjectedCalls& calls, const HeldReader&) {
             // The bit 0x40000000 marks a call as x32 while the architecture stays x86-64, so the
             // filter has to recognise it by the number.
             return calls.call(0x40000000 | SYS_getpid);
         },
         std::nullopt},
        // What the reader needs stays allowed.
        {"fstat of the table by its descriptor works",
         [](InjectedCalls& calls, const HeldReader& held) {
             struct stat info {};
             return calls.call(SYS_fstat, {arg(held.tableFd), calls.place(&info, sizeof info)});
         },
         0},
        {"fcntl F_GETFL of the table works",
         [](InjectedCalls& calls, const HeldReader& held) {
             const std::optional<long> flags = calls.call(SYS_fcntl, {arg(held.tableFd), F_GETFL});
             // Keeps the access mode alone, since F_GETFL may report other bits: 0x8000 &
             // O_ACCMODE (3) is 0, which is O_RDONLY. An errno value is passed on unmasked, as
             // masking would garble it.
             return flags && *flags >= 0 ? std::optional<long>(*flags & O_ACCMODE) : flags;
         },
         O_RDONLY},
    };
    return all;
}

}  // namespace

// What the table reader may do: it reads the tables the program hands it
// and nothing else, and what it does to itself stays there. Each call is
// made inside a real reader that is reading a table, as one taken over by a
// crafted file would make it.
class TestReaderConfinement : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first and then the tests in the order declared, with each _data slot
    // supplying the rows of the test it is named after. The limit test drops a capability for
    // good, so a test that needs that right must stand before it.
    void initTestCase();
    void aReaderHoldsItsLinkAndTheTableAlone();
    void aCallInsideTheReader_data();
    void aCallInsideTheReader();
    void theFilterAllowsWhatItsTableListsAndNothingElse();
    void aReaderCannotTakeMoreMemoryThanItsLimit();
    void theProgramLiftsTheReadersLimitForALargerTable_data();
    void theProgramLiftsTheReadersLimitForALargerTable();
    void aReaderStillReadsWhatItIsHanded();
};

void TestReaderConfinement::initTestCase() {
    // What the user types at the program's terminal waits on its standard
    // input, which the reader must not read.
    int ends[2];
    QVERIFY(pipe(ends) == 0);
    QVERIFY(write(ends[1], "hunter2\n", 8) == 8);
    QVERIFY(dup2(ends[0], STDIN_FILENO) == STDIN_FILENO);
    // The write end ends[1] stays open on purpose for the checks: the pipe never reaches its end,
    // so a read of 0 bytes in the reader cannot have come from it.
    close(ends[0]);
}

void TestReaderConfinement::aReaderHoldsItsLinkAndTheTableAlone() {
    HeldReader held;
    QVERIFY(held.pid > 0);
    // Numbers 0 to 2 are the standard streams and 3 is the link, so a table descriptor is at least
    // 4; -1 fails here as well.
    QVERIFY2(held.tableFd > 3, "the reader holds no descriptor of the table");
    std::map<int, std::string> expected = {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    // A sanitizer writes its reports to standard error.
    if (kSanitized) expected[2] = std::filesystem::read_symlink("/proc/self/fd/2").string();
    for (const auto& [fd, target] : held.descriptors) {
        if (fd == 3) {
            QVERIFY2(target.starts_with("socket:"), target.c_str());
        } else if (fd > 3) {
            // More than one descriptor may lead to the table, but one above 3 that leads anywhere
            // else fails the test.
            QCOMPARE(target, held.tablePath);
        } else {
            QCOMPARE(target, expected.at(fd));
        }
    }
    // The loop judges only the descriptors that are there. This catches a missing one: three
    // streams, the link and the table make 5.
    QVERIFY(held.descriptors.size() >= 5);
}

void TestReaderConfinement::aCallInsideTheReader_data() {
    // The rows carry an index, a type Qt Test can store as it is, rather than the Probe with its
    // function object.
    QTest::addColumn<int>("probe");
    for (std::size_t index = 0; index < probes().size(); ++index)
        QTest::newRow(probes()[index].name) << static_cast<int>(index);
}

void TestReaderConfinement::aCallInsideTheReader() {
    QFETCH(int, probe);
    const Probe& made = probes()[static_cast<std::size_t>(probe)];
    // A new reader for each row, so that a probe that ends its reader or leaves pipes open in it
    // cannot affect the next.
    HeldReader held;
    QVERIFY(held.tableFd > 3);
    std::optional<long> result;
    {
        // The inner scope ends the injection before the result is judged, and so before held is
        // destroyed; QCOMPARE returns from the test on a mismatch.
        InjectedCalls calls(held.pid);
        result = made.make(calls, held);
    }
    QCOMPARE(result, made.expected);
}

// Evaluates the filter program here in the test process, so calls that would be harmful or end the
// reader can be asked about freely.
void TestReaderConfinement::theFilterAllowsWhatItsTableListsAndNothingElse() {
    HeldReader held;
    std::vector<sock_filter> program;
    {
        InjectedCalls calls(held.pid);
        program = calls.filter();
    }
    if (program.empty()) QSKIP("this process may not read another's filter (CAP_SYS_ADMIN)");
    using ReaderConfinement::Holds;
    constexpr std::uint32_t kAllowed = SECCOMP_RET_ALLOW;
    // The low 16 bits of the answer carry the errno: 0x00050000 | 1 is 0x00050001, a refusal that
    // the caller sees as EPERM.
    constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;
    const auto answer = [&](int number, std::array<std::uint64_t, 6> args = {}) {
        return filterAnswer(program, number, AUDIT_ARCH_X86_64, args);
    };
    std::map<int, const ReaderConfinement::AllowedCall*> listed;
    for (const ReaderConfinement::AllowedCall& allowed : ReaderConfinement::allowedCalls()) {
        const int number = seccomp_syscall_resolve_name(allowed.call);
        QVERIFY2(number != __NR_SCMP_ERROR, allowed.call);
        // A second entry for the same number makes emplace report false and fails the test; the
        // loop below relies on one rule per call.
        QVERIFY2(listed.emplace(number, &allowed).second, allowed.call);
    }
    // Arguments that match no rule, and ones that look like a path.
    const std::array<std::uint64_t, 6> odd = {
        0xdead0000beefULL, 0x7fff00001000ULL, AT_EMPTY_PATH, AT_EMPTY_PATH, 1, 2};
    // Walks a range wider than the list, so that a call the filter allows but the list leaves out
    // shows up. Unlisted numbers are asked twice, since a rule might hang on the arguments.
    for (int number = 0; number < 1024; ++number) {
        const auto found = listed.find(number);
        if (found == listed.end()) {
            QCOMPARE(answer(number), std::optional(kRefused));
            QCOMPARE(answer(number, odd), std::optional(kRefused));
            continue;
        }
        const ReaderConfinement::AllowedCall& allowed = *found->second;
        const QByteArray name = allowed.call;
        std::array<std::uint64_t, 6> args = {};
        switch (allowed.holds) {
            case Holds::Anything:
                QVERIFY2(answer(number) == kAllowed, name);
                QVERIFY2(answer(number, odd) == kAllowed, name);
                break;
            case Holds::OneOf:
                for (const std::uint64_t value : allowed.values) {
                    // Only the argument the rule looks at is set; the others stay 0.
                    args[allowed.argument] = value;
                    QVERIFY2(answer(number, args) == kAllowed, name);
                }
                // Values that the list does not name must be refused. The last one, 1 << 32, has a
                // low half of 0: a filter works on 32-bit words, and one that compared the low
                // half alone would take it for the value 0.
                for (const std::uint64_t other :
                     {std::uint64_t{F_SETOWN}, std::uint64_t{F_SETSIG}, std::uint64_t{F_SETFL},
                      std::uint64_t{F_SETLEASE}, std::uint64_t{F_NOTIFY}, std::uint64_t{1} << 32}) {
                    if (std::find(allowed.values.begin(), allowed.values.end(), other) !=
                        allowed.values.end())
                        continue;
                    args[allowed.argument] = other;
                    QVERIFY2(answer(number, args) == kRefused, name);
                }
                break;
            case Holds::OwnProcess:
                // The rule names one process by its pid, so the reader's own number must pass and
                // that of the program must not.
                args[allowed.argument] = static_cast<std::uint64_t>(held.pid);
                QVERIFY2(answer(number, args) == kAllowed, name);
                args[allowed.argument] = static_cast<std::uint64_t>(getpid());
                QVERIFY2(answer(number, args) == kRefused, name);
                break;
        }
    }
    // The calls of another architecture's table end the reader.
    const std::optional<std::uint32_t> x32 =
        filterAnswer(program, 0x40000000 | SYS_getpid, AUDIT_ARCH_X86_64, {});
    QVERIFY(x32 && *x32 != kAllowed && *x32 != kRefused);
    // The loop above asked about number 20 as an x86-64 call; here the architecture differs, and
    // that has to decide before the number does.
    const std::optional<std::uint32_t> i386 = filterAnswer(program, 20, AUDIT_ARCH_I386, {});
    QVERIFY(i386 && *i386 != kAllowed && *i386 != kRefused);
}

void TestReaderConfinement::aReaderCannotTakeMoreMemoryThanItsLimit() {
    if (kSanitized)
        QSKIP("a sanitized reader's address space is not limited: its sanitizer needs it whole");
    HeldReader held;
    rlimit limit{};
    QCOMPARE(prlimit(held.pid, RLIMIT_AS, nullptr, &limit), 0);
    // A limit it cannot lift itself, whatever the filter.
    QCOMPARE(limit.rlim_max, limit.rlim_cur);
    InjectedCalls calls(held.pid);
    // Asks for 1 GiB of private memory with no file behind it; ~0UL is the descriptor -1 that goes
    // with MAP_ANONYMOUS. ENOMEM shows that the limit answers, not the filter, which would give
    // EPERM.
    const std::optional<long> mapped = calls.call(
        SYS_mmap,
        {0, std::size_t{1} << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, ~0UL, 0});
    QCOMPARE(mapped, std::optional<long>(-ENOMEM));
    for (__rlimit_resource resource : {RLIMIT_FSIZE, RLIMIT_NOFILE, RLIMIT_CORE}) {
        QCOMPARE(prlimit(held.pid, resource, nullptr, &limit), 0);
        QCOMPARE(limit.rlim_max, limit.rlim_cur);
    }
}

void TestReaderConfinement::theProgramLiftsTheReadersLimitForALargerTable_data() {
    QTest::addColumn<bool>("mayRaiseHardLimits");
    // This row must come first: the second one drops the right that it needs.
    QTest::newRow("from outside, where the program may raise a hard limit") << true;
    QTest::newRow("by a reader started for the file, where it may not") << false;
}

void TestReaderConfinement::theProgramLiftsTheReadersLimitForALargerTable() {
    QFETCH(bool, mayRaiseHardLimits);
    if (kSanitized)
        QSKIP("a sanitized reader's address space is not limited: its sanitizer needs it whole");
    if (mayRaiseHardLimits && !hasResourceRight())
        QSKIP("this process may not raise a hard limit (CAP_SYS_RESOURCE)");
    // For good: the rows after this one do without it too.
    if (!mayRaiseHardLimits) QVERIFY(dropResourceRight());
    HeldReader held;
    rlimit before{};
    QCOMPARE(prlimit(held.pid, RLIMIT_AS, nullptr, &before), 0);
    // A table file larger than a reader allows for at its start.
    held.fixture.addTable("large.db", {{"V", "BLOB"}}, {});
    const std::string large = held.fixture.dataFolder() + "/large.db";
    // Extends the file to 48 MiB (50331648 bytes) with a hole, after addTable has made it a real
    // table file. The size is what counts here, and no data has to be written for it.
    QCOMPARE(truncate(large.c_str(), off_t{48} << 20), 0);
    const ReaderTicket ticket = held.client.ask(ReaderRequest::Describe, held.client.newTable(),
                                                TableFiles::open(large), {});
    held.client.described(ticket);
    const pid_t reader = HeldReader::readerOf(getpid());
    // A limit raised from outside leaves the same process in place; without the right a hard limit
    // cannot go up, so a different reader must have taken over.
    QCOMPARE(reader == held.pid, mayRaiseHardLimits);
    rlimit after{};
    QCOMPARE(prlimit(reader, RLIMIT_AS, nullptr, &after), 0);
    QCOMPARE(after.rlim_cur, after.rlim_max);
    // Four bytes of address space for each file byte above the starting allowance: if that were 32
    // MiB, 4 * (48 - 32) would give 64 MiB more. The allowance must stay below 48 MiB for the test
    // to mean anything.
    const rlim_t more = 4 * ((rlim_t{48} << 20) - ReaderLaunch::kFileBytesAllowedAtStart);
    if (mayRaiseHardLimits) {
        // The same process is measured twice, so the growth must match to the byte.
        QCOMPARE(after.rlim_max, before.rlim_max + more);
    } else {
        // What each reader has mapped at its start differs a little.
        QVERIFY2(after.rlim_max > before.rlim_max + more - (rlim_t{16} << 20),
                 qPrintable(QString::number(after.rlim_max - before.rlim_max)));
    }
}

// The counterpart to the refusals: goes through an EngineSession instead of HeldReader and expects
// the one row back, so a confinement too tight for ordinary reading is noticed.
void TestReaderConfinement::aReaderStillReadsWhatItIsHanded() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    EngineSession session;
    QCOMPARE(readAll(session, "t.db"), QByteArray("x\n"));
}

READER_AWARE_TEST_MAIN(TestReaderConfinement)
#include "TestReaderConfinement.moc"
