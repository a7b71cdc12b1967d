#pragma once

#include <sys/resource.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a program run to its end finished: its status (-1 when a signal ended
// it) and what it wrote.
struct Finished {
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs program with arguments, standard input not a terminal, no file it
// writes allowed to grow beyond fileSizeLimit bytes.
Finished runProgram(const QString& program, const QStringList& arguments,
                    rlim_t fileSizeLimit = RLIM_INFINITY);
