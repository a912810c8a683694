// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvaneCli.h"

#include "ClassifyCommand.h"
#include "CliProcess.h"
#include "CommandHelp.h"
#include "CorvaneVersion.h"
#include "DensityCommand.h"
#include "DocumentCommands.h"
#include "ImportCommand.h"
#include "RenderCommand.h"
#include "SymbolSheet.h"
#include "platform/OutputFile.h"
#include "series/Controller.h"

#include <QFileDevice>
#include <QIODevice>

#include <cerrno>
#include <memory>
#include <new>

// Runs one corvane-cli command and returns its exit status. run() takes the arguments without the
// program name, guards against running out of memory and passes on to runCommand, which answers
// version and help requests itself and hands the rest to symbols(), import() or the command's own
// namespace. Results go to m_out and messages to m_err, so that output sent to a file or pipe
// holds only the result. m_process may be null, in which case the commands free what they build.
CorvaneCli::CorvaneCli(QTextStream &out, QTextStream &err, CliProcess *process)
    : m_out(out), m_err(err), m_process(process)
{
}

// Help that was asked for (status 0) is a result and goes to standard output; after a mistake the
// same text goes to standard error. The status comes back so that a caller can return it directly.
int CorvaneCli::usage(int status)
{
    QTextStream &stream = status == 0 ? m_out : m_err;
    stream << CommandHelp::usage();
    stream.flush();
    return status;
}

int CorvaneCli::run(const QStringList &args)
{
    if (args.isEmpty())
        return usage(1);
    const QString command = args.first();
    // One guard for all commands. By the time the handler runs, unwinding has destroyed the
    // command's local objects, which gives memory back for the message. Other exceptions pass
    // through.
    try {
        return runCommand(command, args.mid(1));
    } catch (const std::bad_alloc &) {
        // Whatever was being built is given up; the message needs no more than a few bytes.
        m_err << "corvane-cli " << command << ": there is not enough memory to finish\n";
        m_err.flush();
        return 1;
    }
}

int CorvaneCli::runCommand(const QString &command, const QStringList &rest)
{
    if (command == QLatin1String("--version")) {
        m_out << "corvane-cli " << kCorvaneVersion << "\n";
        m_out.flush();
        return 0;
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h"))
        return usage(0);
    if (command == QLatin1String("help")) {
        if (rest.isEmpty())
            return usage(0);
        // "help --help" and "help -h" show the help of help itself. Only the first argument is
        // looked at, and the check above ensures there is one.
        const QString topic =
            CommandHelp::asksForHelp(rest.mid(0, 1)) ? QStringLiteral("help") : rest.first();
        const QString text = CommandHelp::help(topic);
        // More than one topic is refused even if the first exists: "help render new" reports the
        // unknown command "render new".
        if (text.isEmpty() || rest.size() > 1) {
            m_err << "corvane-cli help: unknown command \"" << rest.join(QLatin1Char(' '))
                  << "\"\n";
            return usage(1);
        }
        m_out << text;
        m_out.flush();
        return 0;
    }
    // Answered before any command starts, so the commands need not know --help. For a name that is
    // not in the table the test fails, and "foo --help" ends at the unknown command message below.
    if (CommandHelp::asksForHelp(rest) && !CommandHelp::help(command).isEmpty()) {
        m_out << CommandHelp::help(command);
        m_out.flush();
        return 0;
    }
    // These names are compared one by one and have to agree with the table in CommandHelp.
    if (command == QLatin1String("symbols"))
        return symbols(rest);
    if (command == QLatin1String("import"))
        return import(rest);
    if (command == QLatin1String("render"))
        return RenderCommand::run(rest, m_out, m_err, m_process);
    if (command == QLatin1String("new"))
        return DocumentCommands::newDocument(rest, m_out, m_err, m_process);
    if (command == QLatin1String("inspect"))
        return DocumentCommands::inspect(rest, m_out, m_err, m_process);
    if (command == QLatin1String("export"))
        return DocumentCommands::exportSerie(rest, m_out, m_err, m_process);
    if (command == QLatin1String("templates"))
        return RenderCommand::templates(rest, m_out, m_err);
    if (command == QLatin1String("classify"))
        return ClassifyCommand::run(rest, m_out, m_err, m_process);
    if (command == QLatin1String("density"))
        return DensityCommand::run(rest, m_out, m_err, m_process);
    m_err << "corvane-cli: unknown command \"" << command << "\"\n";
    usage(1);
    return 1;
}

// Takes options only; a stray word is refused just as an unknown option is.
int CorvaneCli::symbols(const QStringList &args)
{
    QString output;
    int size = 55;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Covers both options that take a value, so the ++i below stays within the list.
        if ((arg == QLatin1String("-o") || arg == QLatin1String("--size")) &&
            i + 1 >= args.size()) {
            m_err << "corvane-cli symbols: " << arg << " needs a value\n";
            return 1;
        }
        if (arg == QLatin1String("-o")) {
            output = args[++i];
        } else if (arg == QLatin1String("--size")) {
            bool ok = false;
            size = args[++i].toInt(&ok);
            // toInt() accepts whole numbers only: "12px" and "5.5" clear ok, while "0" converts
            // but falls below the range.
            if (!ok || size < 1 || size > 1000) {
                m_err << "corvane-cli symbols: the size must be a whole number from 1 to 1000\n";
                return 1;
            }
        } else {
            m_err << "corvane-cli symbols: unknown option \"" << arg << "\"\n";
            return 1;
        }
    }
    if (output.isEmpty()) {
        m_err << "corvane-cli symbols: give the output file with -o OUT.png\n";
        return 1;
    }
    // Asked before drawing, so a refused output name costs no rendering.
    if (const QString refused = OutputFile::refusal(output); !refused.isEmpty()) {
        m_err << "corvane-cli symbols: " << refused << "\n";
        return 1;
    }
    const QImage sheet = SymbolSheet::render(size);
    OutputFile file(output);
    const bool opened = file.open();
    const bool written = opened && sheet.save(&file, "PNG");
    if (!opened || !file.commit() || !written) {
        // Falls back to a general message where the file has no error text of its own.
        m_err << "corvane-cli symbols: "
              << (file.errorString().isEmpty() ? QStringLiteral("cannot write \"%1\"").arg(output)
                                               : file.errorString())
              << "\n";
        return 1;
    }
    // With -o -, standard output holds the picture alone.
    if (output != QLatin1String("-"))
        m_out << output << "\n";
    return 0;
}

int CorvaneCli::import(const QStringList &args)
{
    QStringList rest = args;
    ImportOptions options;
    // Removes the import options from rest; what is left should be the single input.
    const QString optionError = ImportCommand::takeOptions(rest, options);
    if (!optionError.isEmpty()) {
        m_err << "corvane-cli import: " << optionError << "\n";
        return 1;
    }
    // Checked ahead of the count, so that a mistyped option is named rather than reported as a
    // wrong number of files.
    for (const QString &arg : rest) {
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            m_err << "corvane-cli import: unknown option \"" << arg << "\"\n";
            return 1;
        }
    }
    if (rest.size() != 1) {
        m_err << "corvane-cli import: give one FILE, or - for standard input\n";
        return 1;
    }
    ImportOutcome outcome = ImportCommand::importFile(rest[0], options);
    if (!outcome.dataSet) {
        m_err << "corvane-cli import: " << outcome.error << "\n";
        return 1;
    }
    // Notices, and the two messages after them, do not stop the import: even a table without
    // points goes on to be written, with status 0.
    for (const QString &notice : outcome.notices)
        m_err << "corvane-cli import: " << ImportCommand::inputName(rest[0]) << ": " << notice
              << "\n";
    if (outcome.dataSet->rowsBeyondRange > 0)
        m_err << "corvane-cli import: "
              << ImportCommand::rowsBeyondRangeNotice(rest[0], outcome.dataSet->rowsBeyondRange)
              << "\n";
    if (outcome.dataSet->points.empty())
        m_err << "corvane-cli import: " << ImportCommand::noPointsNotice(rest[0]) << "\n";
    // Sends the notices out before the table, which keeps them ahead of it on a shared terminal.
    m_err.flush();
    std::unique_ptr<Controller> owned;
    const Controller &serie = ImportCommand::serieOf(*outcome.dataSet, owned);
    // serie stays valid afterwards: keep() takes over ownership without moving the object.
    if (m_process)
        m_process->keep(owned);
    const QByteArray text = serie.extractTXTBytes();
    m_out.flush();
    // Bytes straight to the device: a stream per line costs more than the import itself.
    if (QIODevice *device = m_out.device()) {
        // Flushed here, so that a full disk or a closed pipe is told rather than lost at exit.
        auto *file = qobject_cast<QFileDevice *>(device);
        // errno is set by failures and not cleared by success, so an old value would otherwise be
        // reported as the reason.
        errno = 0;
        // A device that is not a file leaves file null, and then only the count of bytes written
        // is checked.
        if (device->write(text) != text.size() || (file && !file->flush())) {
            m_err << "corvane-cli import: cannot write standard output: "
                  << (errno != 0 ? OutputFile::reasonFor(errno) : device->errorString()) << "\n";
            return 1;
        }
    } else {
        m_out << QString::fromUtf8(text);
    }
    return 0;
}
