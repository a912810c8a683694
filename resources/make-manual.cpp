// SPDX-License-Identifier: GPL-3.0-or-later
// The user manual as the HTML file Corvane shows in its help window, made at build time from
// its Markdown source: make-manual MANUAL.md OUT.html VERSION.
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: corvane-make-manual MANUAL.md OUT.html VERSION\n");
        return 2;
    }
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "corvane-make-manual: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QString markdown = QString::fromUtf8(source.readAll());
    markdown.replace(QStringLiteral("@VERSION@"), args[3]);
    QTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Corvane Manual"));
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(document.toHtml().toUtf8()) < 0 ||
        !out.commit()) {
        std::fprintf(stderr, "corvane-make-manual: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
