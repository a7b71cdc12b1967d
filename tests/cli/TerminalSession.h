#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

// A program run on a pseudo-terminal of its own: standard input, output and
// error are the terminal, as in an interactive shell. The test plays the
// user at the other end.
class TerminalSession {
public:
    // Starts program with arguments; the environment is the test's. When no
    // pseudo-terminal can be opened or the program cannot be started, nothing
    // runs: started() is false and failure() says why.
    TerminalSession(const QString& program, const QStringList& arguments);
    // Kills the program if it is still running.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Whether the terminal is open and the program started; why not.
    bool started() const { return pid_ > 0; }
    const QString& failure() const { return failure_; }

    // Reads the terminal until text has appeared since the last call (true),
    // or the program has closed it or never started (false).
    bool waitFor(const QByteArray& text);
    // Types text at the terminal.
    void type(const QByteArray& text);
    // Whether the terminal echoes what is typed now.
    bool echoes() const;
    // Sends signal to the program.
    void signal(int number);
    // Reads the terminal to its end, then gives the program's exit status
    // (-1 when a signal ended it).
    int finish();

    // Everything the program wrote to the terminal so far.
    const QByteArray& output() const { return output_; }

private:
    bool readSome();

    pid_t pid_ = -1;
    int master_ = -1;
    QByteArray output_;
    qsizetype seen_ = 0;
    QString failure_;
};
