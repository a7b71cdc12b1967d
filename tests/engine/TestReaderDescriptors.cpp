#include <fcntl.h>
#include <pty.h>
#include <seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ReaderAwareTestMain.h"
#include "TableFixture.h"

namespace {

#if defined(VORN_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The table reader among the children of process parent, or -1.
pid_t readerOf(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    for (pid_t child = 0; children >> child;) {
        std::ifstream name("/proc/" + std::to_string(child) + "/comm");
        std::string comm;
        if (std::getline(name, comm) && comm == "vorn-reader") return child;
    }
    return -1;
}

// What each descriptor of process pid points at, by number.
std::map<int, std::string> descriptorsOf(pid_t pid) {
    std::map<int, std::string> found;
    std::error_code failed;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (!failed) found[std::stoi(entry.path().filename().string())] = target;
    }
    return found;
}

bool holds(const std::map<int, std::string>& descriptors, const std::string& path) {
    for (const auto& [fd, target] : descriptors)
        if (target == path) return true;
    return false;
}

}  // namespace

// What the table reader of a running export holds: its link, the table it
// is reading, and standard streams that lead nowhere, whatever the program's
// own are (a terminal someone types at, a manifest's pipe).
class TestReaderDescriptors : public QObject {
    Q_OBJECT
private slots:
    void aReaderMidTableHoldsNothingOfTheProgram_data();
    void aReaderMidTableHoldsNothingOfTheProgram();
    void aFilterTheKernelRefusesIsToldOnceAndTheExportGoesOn();
};

void TestReaderDescriptors::aReaderMidTableHoldsNothingOfTheProgram_data() {
    QTest::addColumn<bool>("manifestToStandardOutput");
    QTest::newRow("run from a terminal") << false;
    QTest::newRow("run from a terminal with --manifest -") << true;
}

void TestReaderDescriptors::aReaderMidTableHoldsNothingOfTheProgram() {
    QFETCH(bool, manifestToStandardOutput);
    TableFixture fixture;
    std::vector<std::vector<FixtureValue>> rows;
    // Many batches: the reader holds the file from one to the next.
    for (int row = 0; row < 50000; ++row) rows.push_back({std::string("a value of the table")});
    fixture.addTable("t.db", {{"V", "TEXT"}}, rows);
    const std::string table = std::filesystem::canonical(fixture.dataFolder() + "/t.db").string();
    const std::string destination = fixture.root() + "/out";

    int manifest[2] = {-1, -1};
    if (manifestToStandardOutput) QVERIFY(pipe2(manifest, O_CLOEXEC) == 0);
    int terminal = -1;
    const pid_t program = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(program >= 0);
    if (program == 0) {
        if (manifestToStandardOutput) dup2(manifest[1], STDOUT_FILENO);
        std::vector<const char*> argv = {VORN_EXPORT_PATH, "--quiet"};
        if (manifestToStandardOutput) argv.insert(argv.end(), {"--manifest", "-"});
        argv.push_back(destination.c_str());
        argv.push_back(nullptr);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (manifestToStandardOutput) close(manifest[1]);

    // The export is held mid-table: its reader is stopped while it holds
    // the table file.
    std::map<int, std::string> held;
    pid_t reader = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (held.empty() && std::chrono::steady_clock::now() < deadline) {
        if (reader < 0) reader = readerOf(program);
        if (reader < 0 || !holds(descriptorsOf(reader), table)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        kill(reader, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::map<int, std::string> now = descriptorsOf(reader);
        if (holds(now, table)) held = now;
        kill(reader, SIGCONT);
    }
    const std::string terminalName = ptsname(terminal);

    // Whatever the program writes is taken, so that it never waits on it.
    char buffer[4096];
    while (read(terminal, buffer, sizeof buffer) > 0) {
    }
    if (manifestToStandardOutput) {
        while (read(manifest[0], buffer, sizeof buffer) > 0) {
        }
        close(manifest[0]);
    }
    close(terminal);
    int status = 0;
    QCOMPARE(waitpid(program, &status, 0), program);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    QVERIFY2(!held.empty(), "the reader was never seen holding the table");
    std::map<int, std::string> streams = {
        {0, "/dev/null"}, {1, "/dev/null"}, {2, kSanitized ? terminalName : "/dev/null"}};
    for (const auto& [fd, target] : held) {
        if (fd < 3) {
            QCOMPARE(target, streams.at(fd));
        } else if (fd == 3) {
            QVERIFY2(target.starts_with("socket:"), target.c_str());
        } else if (kSanitized && target.starts_with("pipe:")) {
            // The sanitizers' own pipe, made and closed again to learn
            // whether memory can be read.
        } else {
            // What the program hands the reader: the table file, or a file
            // beside it (its log or journal while it is looked at).
            QVERIFY2(target.starts_with(table), target.c_str());
        }
    }
    for (int stream : {0, 1, 2}) QVERIFY(held.contains(stream));
}

void TestReaderDescriptors::aFilterTheKernelRefusesIsToldOnceAndTheExportGoesOn() {
    TableFixture fixture;
    fixture.addTable("t.db", {{"V", "TEXT"}}, {{std::string("x")}});
    const std::string destination = fixture.root() + "/out";
    int error[2];
    QVERIFY(pipe2(error, O_CLOEXEC) == 0);
    const pid_t program = fork();
    QVERIFY(program >= 0);
    if (program == 0) {
        // A kernel that has no system call filter to give: every way of
        // installing one fails, for the program and its reader alike.
        scmp_filter_ctx refusing = seccomp_init(SCMP_ACT_ALLOW);
        if (refusing == nullptr ||
            seccomp_rule_add(refusing, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) != 0 ||
            seccomp_rule_add(refusing, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                             SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) != 0 ||
            seccomp_load(refusing) != 0)
            _exit(126);
        dup2(error[1], STDERR_FILENO);
        execl(VORN_EXPORT_PATH, VORN_EXPORT_PATH, "--quiet", destination.c_str(), nullptr);
        _exit(127);
    }
    close(error[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(error[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    close(error[0]);
    int status = 0;
    QCOMPARE(waitpid(program, &status, 0), program);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // One line, whatever reason libseccomp makes of the kernel's answer.
    const std::string told = "vorn: the table reader runs without its system call filter: ";
    QVERIFY2(said.starts_with(told) && said.size() > told.size() + 1 &&
                 said.find('\n') == said.size() - 1,
             said.c_str());
    std::ifstream written(destination + "/t.txt", std::ios::binary);
    const std::string lines((std::istreambuf_iterator<char>(written)), {});
    QCOMPARE(lines, std::string("V\r\nx\r\n"));
}

READER_AWARE_TEST_MAIN(TestReaderDescriptors)
#include "TestReaderDescriptors.moc"
