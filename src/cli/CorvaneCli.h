// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTextStream>

class CliProcess;

/// corvane-cli: import, render and inspect without a window. Each command writes its result to
/// standard output or a file and its errors to standard error.
class CorvaneCli
{
public:
    /// process: the program's, from its main; none in a test.
    CorvaneCli(QTextStream &out, QTextStream &err, CliProcess *process = nullptr);
    /// args without the program name; returns the exit status.
    int run(const QStringList &args);

private:
    int usage(int status);
    int runCommand(const QString &command, const QStringList &rest);
    int symbols(const QStringList &args);
    int import(const QStringList &args);

    QTextStream &m_out;
    QTextStream &m_err;
    CliProcess *m_process = nullptr;
};
