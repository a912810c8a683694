// Draws the resources that Corvane makes with its own code: the eight symbol images of the
// shape pop-ups and the factory plot library.
#include "platform/Controls.h"
#include "points/DataPoint.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "corvane-resources: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool writeSymbolImages(const QString &resources)
{
    static const char *const names[] = {"1square.pdf", "2circle.pdf",   "3triangle.pdf",
                                        "4diamond.pdf", "5diamondL.pdf", "6diamondR.pdf",
                                        "7plus.pdf",    "8time.pdf"};
    bool ok = true;
    for (int shape = 0; shape < 8; ++shape) {
        auto symbol = DataPoint::initForLegendAtPoint(0.0f, 0.0f,
                                                      Color::deviceGray(0.0f, 1.0f), shape);
        // The pop-up icons show the shapes in black on white, at a readable size.
        symbol->setColor(Color::deviceGray(0.35f));
        symbol->setFrame(Rect{0.0f, 0.0f, 16.0f, 16.0f});
        ok = writeFile(resources + QLatin1Char('/') + QLatin1String(names[shape]),
                       symbol->dataWithPDFInsideRect(symbol->bounds())) &&
             ok;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: corvane-resources BUNDLE LIBRARY\n");
        return 2;
    }
    const QString bundle = args[1];
    bool ok = writeSymbolImages(bundle + QStringLiteral("/Contents/Resources"));
    QDir().mkpath(args[2] + QStringLiteral("/Blank"));
    // Until the template is drawn by the plot library code, the folder holds a placeholder.
    QFile blank(args[2] + QStringLiteral("/Blank/Blank.pdf"));
    if (!blank.exists()) {
        View page(Rect{0.0f, 0.0f, 340.0f, 340.0f});
        ok = writeFile(blank.fileName(), page.dataWithPDFInsideRect(page.bounds())) && ok;
    }
    return ok ? 0 : 1;
}
