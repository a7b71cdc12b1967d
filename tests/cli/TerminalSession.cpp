/*
 * Starts a program in a child process on a new pseudo-terminal and lets a test read, type and
 * signal from the master side. Output collects in one buffer, which waitFor searches onward from
 * the end of its last match, and finish drains the terminal before it collects the exit status. A
 * pid_ or master_ of -1 stands for no process or no terminal.
 */
#include "TerminalSession.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

TerminalSession::TerminalSession(const QString& program, const QStringList& arguments) {
    // Everything the child needs is made before fork: after it, only exec.
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since growing that vector could move the
    // strings they point into.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
        failure_ = "no pseudo-terminal can be opened: " + QString::fromLocal8Bit(strerror(errno));
        master_ = -1;
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master_);
        if (::login_tty(slave) == 0) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Saved at once, because the close that follows may overwrite errno.
    const int forkError = errno;
    ::close(slave);
    if (pid_ < 0) {
        failure_ = "cannot start " + program + ": " + QString::fromLocal8Bit(strerror(forkError));
        ::close(master_);
        master_ = -1;
    }
}

TerminalSession::~TerminalSession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

bool TerminalSession::readSome() {
    // poll() would wait for ever on a terminal that was never opened.
    if (master_ < 0) return false;
    pollfd terminal{master_, POLLIN, 0};
    while (::poll(&terminal, 1, -1) < 0)
        if (errno != EINTR) return false;
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    // EIO: the program closed its side of the terminal.
    if (count <= 0) return false;
    output_.append(buffer, count);
    return true;
}

bool TerminalSession::waitFor(const QByteArray& text) {
    for (;;) {
        const qsizetype at = output_.indexOf(text, seen_);
        if (at >= 0) {
            seen_ = at + text.size();
            return true;
        }
        if (!readSome()) return false;
    }
}

void TerminalSession::type(const QByteArray& text) {
    if (master_ < 0) return;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(master_, text.constData() + done, text.size() - done);
        if (written <= 0) return;
        done += written;
    }
}

bool TerminalSession::echoes() const {
    termios settings{};
    return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

void TerminalSession::signal(int number) {
    // kill() with -1 would signal every process the test may signal.
    if (pid_ > 0) ::kill(pid_, number);
}

int TerminalSession::finish() {
    if (pid_ <= 0) return -1;
    // Drained before waiting: a program blocked on writing to a full terminal would not exit, and
    // waitpid would wait for ever.
    while (readSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The child is reaped, so the destructor must not signal or wait for a number the system may
    // reuse.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
