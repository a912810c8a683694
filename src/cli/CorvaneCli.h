#pragma once

#include <QStringList>
#include <QTextStream>

/// corvane-cli: import, render and inspect without a window. Each command writes its result to
/// standard output or a file and its errors to standard error.
class CorvaneCli
{
public:
    CorvaneCli(QTextStream &out, QTextStream &err);
    /// args without the program name; returns the exit status.
    int run(const QStringList &args);

    /// The process ends right after run (the program, not a test): what a command built need
    /// not be taken apart, which for a million points takes longer than drawing them.
    static void setProcessEndsAfterRun(bool ends);
    static bool processEndsAfterRun();

private:
    int usage(int status);
    int runCommand(const QString &command, const QStringList &rest);
    int symbols(const QStringList &args);
    int import(const QStringList &args);

    QTextStream &m_out;
    QTextStream &m_err;
};
