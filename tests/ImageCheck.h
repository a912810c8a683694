// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

/// Rendered images checked against reference PNGs in tests/data/images: each pixel may differ
/// from the reference by up to colourTolerance in any channel (alpha included), and up to
/// mismatchBudget pixels may differ by more. On failure the actual image and a diff image (the
/// mismatched pixels in magenta over a faded reference) are written into the build folder and
/// the message names both. CORVANE_UPDATE_IMAGES=1 in the environment writes the actual image
/// as the new reference instead.
namespace TestSupport {
struct ImageTolerance
{
    int colourTolerance = 2;
    int mismatchBudget = 0;
};

/// Compares actual with tests/data/images/<name>.png.
testing::AssertionResult imageMatchesReference(const QImage &actual, const QString &name,
                                               ImageTolerance tolerance = {});

/// The largest difference in any channel of any pixel; 255 for images of different sizes.
int largestDifference(const QImage &a, const QImage &b);
} // namespace TestSupport

#define EXPECT_IMAGE_MATCHES(actual, name, ...)                                                    \
    EXPECT_TRUE(TestSupport::imageMatchesReference(actual, name __VA_OPT__(, ) __VA_ARGS__))
