// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

/// The short help of corvane-cli and of each of its commands: what `corvane-cli --help` and
/// `corvane-cli COMMAND --help` print. The manual page corvane-cli.1 says the same at length.
namespace CommandHelp {

struct Command
{
    QString name;
    /// One line: what the command does.
    QString summary;
    /// The whole text of `COMMAND --help`: usage line, description and options.
    QString help;
};

const std::vector<Command> &commands();
/// The text of `corvane-cli --help`.
QString usage();
/// The text of `corvane-cli COMMAND --help`; empty for a command that does not exist.
QString help(const QString &command);
/// Whether the arguments after the command ask for its help (-h or --help).
bool asksForHelp(const QStringList &args);

} // namespace CommandHelp
