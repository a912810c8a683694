// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

/// The one place that reads template PDFs: their first page drawn by poppler into a recording
/// (or a raster), as the reply payload the template helper sends back. Only the helper process
/// and the template fuzzer run it: a hostile PDF may crash or hang here.
namespace TemplateRecorder {

/// The payload of TemplateWire for pdf; rasterOnly skips poppler's painter output.
QByteArray record(const QByteArray &pdf, bool rasterOnly);

} // namespace TemplateRecorder
