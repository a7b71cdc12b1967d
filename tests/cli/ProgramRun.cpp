/*
 * Runs a program to its end with an empty standard input and gives back its exit status and both
 * outputs.
 */
#include "ProgramRun.h"

#include <QProcess>

Finished runProgram(const QString& program, const QStringList& arguments, rlim_t fileSizeLimit) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // The modifier runs in the child between fork and exec, so the limit binds the program and not
    // the test.
    if (fileSizeLimit != RLIM_INFINITY)
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    process.start(program, arguments);
    process.waitForFinished(-1);
    Finished finished;
    if (process.exitStatus() == QProcess::NormalExit) finished.status = process.exitCode();
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}
