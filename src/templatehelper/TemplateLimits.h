// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plotview/TemplateWire_p.h"

#include <QByteArray>

#include <optional>

/// A quick look through a PDF's raw bytes, before poppler reads it, for the three things that
/// make a reader hang or swallow memory: a stream that inflates beyond kMostInflated, an image
/// of more than kMostPixels and forms nested deeper than kMostNesting. What it cannot see (an
/// indirect width, resources in an object stream, other filters) is left to the helper's time
/// and memory limits.
namespace TemplateLimits {

inline constexpr qint64 kMostInflated = qint64(64) << 20;
inline constexpr qint64 kMostPixels = 100'000'000;
inline constexpr int kMostNesting = 16;

/// The limit pdf goes beyond, or nothing.
std::optional<TemplateWire::Outcome> check(const QByteArray &pdf);

} // namespace TemplateLimits
