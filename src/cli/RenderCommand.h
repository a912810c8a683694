// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImportCommand.h"
#include "analysis/SeriesCurves.h"
#include "series/DataSet.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

/// What `corvane-cli render` draws and where: one settings struct for every output type.
struct RenderOptions
{
    /// "-" is standard output, which needs format.
    QString output;
    /// "pdf", "svg" or "png" from --format; empty to go by the output's extension.
    QString format;
    QStringList inputs;
    ImportOptions import;
    /// FOLDER/TITLE of the plot library; empty for the "folder" and "plot" preferences.
    QString templateName;
    /// Any PDF file, whose first page is the template.
    QString templateFile;
    bool noTemplate = false;
    bool grid = false;
    std::optional<QColor> gridColor;
    bool legend = true;
    bool link = false;
    /// On for every series when set: true by height, false by position.
    std::optional<bool> gradientByHeight;
    /// Density contours and regions for every series (--contours, --region, --bandwidth).
    CurveRequest curves;
    bool curvesGiven = false;
    /// Canvas bounds N by N units: PDF points, PNG pixels.
    int canvas = 340;
    /// No template option was given and an input is a document: its template is drawn.
    bool templateFromDocument = false;
};

class CliProcess;
class MyDocument;

/// `corvane-cli render` and `corvane-cli templates`: the plot of imported series, written as the
/// plot PDF, as SVG or as the screen's PNG, and the plot library's listing.
namespace RenderCommand {
/// Reads args (import options included) into options; returns an error message, or an empty
/// string when the options are good.
QString takeOptions(const QStringList &args, RenderOptions &options);
/// Draws the data sets as series in order, styled as the document styles new series, and
/// writes options.output by its extension; returns an error message, empty on success.
QString render(std::vector<DataSet> dataSets, const RenderOptions &options);
/// The whole command: options, import of every input, render. Returns the exit status.
int run(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process = nullptr);
/// Loads the template the options name (the preferences' one without an option) into the
/// document's canvas; returns an error message, empty on success, and the template's path.
QString chooseTemplate(MyDocument &document, const RenderOptions &options, QString &templatePath);
/// Lists FOLDER/TITLE of every template of the plot library, one a line.
int templates(const QStringList &args, QTextStream &out, QTextStream &err);
} // namespace RenderCommand
