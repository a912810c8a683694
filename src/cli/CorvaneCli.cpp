#include "CorvaneCli.h"

#include "RenderCommand.h"
#include "SymbolSheet.h"

CorvaneCli::CorvaneCli(QTextStream &out, QTextStream &err) : m_out(out), m_err(err) {}

int CorvaneCli::usage(int status)
{
    QTextStream &stream = status == 0 ? m_out : m_err;
    stream << "Usage: corvane-cli COMMAND [options]\n"
              "\n"
              "Commands:\n"
              "  render [options] -o OUT INPUT...\n"
              "                                  plot each INPUT as one series into OUT\n"
              "                                  (.pdf, .svg or .png); options: --template\n"
              "                                  FOLDER/TITLE, --template-file PATH,\n"
              "                                  --no-template, --grid, --grid-color #RRGGBB,\n"
              "                                  --no-legend, --link, --gradient\n"
              "                                  height|position, --canvas N, and the import\n"
              "                                  options\n"
              "  templates                       list the plot library's FOLDER/TITLE\n"
              "  symbols -o OUT.png [--size N]   draw the eight symbols plain, selected and\n"
              "                                  invisible into a PNG\n"
              "  help                            show this text\n";
    stream.flush();
    return status;
}

int CorvaneCli::run(const QStringList &args)
{
    if (args.isEmpty())
        return usage(1);
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("help") || command == QLatin1String("--help") ||
        command == QLatin1String("-h"))
        return usage(0);
    if (command == QLatin1String("symbols"))
        return symbols(rest);
    if (command == QLatin1String("render"))
        return RenderCommand::run(rest, m_out, m_err);
    if (command == QLatin1String("templates"))
        return RenderCommand::templates(rest, m_out, m_err);
    m_err << "corvane-cli: unknown command \"" << command << "\"\n";
    usage(1);
    return 1;
}

int CorvaneCli::symbols(const QStringList &args)
{
    QString output;
    int size = 55;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if ((arg == QLatin1String("-o") || arg == QLatin1String("--size")) && i + 1 >= args.size()) {
            m_err << "corvane-cli symbols: " << arg << " needs a value\n";
            return 1;
        }
        if (arg == QLatin1String("-o")) {
            output = args[++i];
        } else if (arg == QLatin1String("--size")) {
            bool ok = false;
            size = args[++i].toInt(&ok);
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
    const QImage sheet = SymbolSheet::render(size);
    if (!sheet.save(output, "PNG")) {
        m_err << "corvane-cli symbols: cannot write \"" << output << "\"\n";
        return 1;
    }
    m_out << output << "\n";
    return 0;
}
