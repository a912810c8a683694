#include "ImportCommand.h"

namespace ImportCommand {

QString takeOptions(QStringList &, ImportOptions &)
{
    return QString();
}

ImportOutcome importFile(const QString &path, const ImportOptions &)
{
    return ImportOutcome{std::nullopt, QStringLiteral("cannot import \"%1\" yet").arg(path)};
}

} // namespace ImportCommand
