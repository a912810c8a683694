// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class CliProcess;

/// `corvane-cli classify`: the imported series text with one more column, "Field", the field of
/// a classification diagram that holds each sample.
namespace ClassifyCommand {
/// The whole command: options, import, classification, output. Returns the exit status.
int run(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process = nullptr);
} // namespace ClassifyCommand
