// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageCheck.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace TestSupport {

// Compares a rendered image with a stored PNG pixel by pixel and reports the outcome as a
// GoogleTest assertion. The reference is looked up in the folder given by this function; actual
// and diff images go to a folder beside the running program's bin. Both images are brought to one
// pixel format and checked for equal size before their rows are read directly. A pass deletes the
// output images of earlier runs, and a failure names the files it writes.
const char *referenceImageFolder(); // ReferenceImages.cpp

namespace {

// The largest of the four differences, from 0 to 255, and not their sum: two channels that are
// each off by 2 give 2.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

QString outputPath(const QString &name, const char *kind)
{
    // With the programs in /b/bin this gives /b/tests/images; cleanPath takes out the "..".
    const QString dir = QDir::cleanPath(binDir() + QStringLiteral("/../tests/images"));
    QDir().mkpath(dir);
    return QStringLiteral("%1/%2.%3.png").arg(dir, name, QLatin1String(kind));
}

} // namespace

testing::AssertionResult imageMatchesReference(const QImage &rendered, const QString &name,
                                               ImageTolerance tolerance)
{
    const QString referencePath =
        QStringLiteral("%1/%2.png").arg(QString::fromUtf8(referenceImageFolder()), name);
    // The comparison below reads rows as arrays of QRgb, which holds for this 32-bit format but
    // not for whatever format the caller rendered in.
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    // Returns before any comparison, so a run in this mode passes whatever the image shows, as
    // long as it can be written.
    if (qEnvironmentVariableIntValue("CORVANE_UPDATE_IMAGES") == 1) {
        if (!actual.save(referencePath, "PNG"))
            return testing::AssertionFailure() << "cannot write " << referencePath.toStdString();
        return testing::AssertionSuccess() << "wrote " << referencePath.toStdString();
    }
    const QString actualPath = outputPath(name, "actual");
    QImage reference(referencePath);
    // QImage is null both for a missing file and for one it cannot decode.
    if (reference.isNull()) {
        actual.save(actualPath, "PNG");
        return testing::AssertionFailure() << "no reference image " << referencePath.toStdString()
                                           << "; the actual image is " << actualPath.toStdString();
    }
    reference = reference.convertToFormat(QImage::Format_ARGB32);
    // The loop below uses the actual image's width and height to index both images, so it must not
    // be reached with different sizes.
    if (reference.size() != actual.size()) {
        actual.save(actualPath, "PNG");
        return testing::AssertionFailure()
               << name.toStdString() << ": the image is " << actual.width() << "x"
               << actual.height() << ", the reference " << reference.width() << "x"
               << reference.height() << "; actual " << actualPath.toStdString();
    }

    QImage diff(actual.size(), QImage::Format_ARGB32);
    int mismatched = 0, largest = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const QRgb *r = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        QRgb *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int difference = channelDifference(a[x], r[x]);
            largest = std::max(largest, difference);
            // The tolerance itself still passes: with the default of 2, a difference of 2 is
            // accepted and 3 is counted.
            if (difference > tolerance.colourTolerance) {
                ++mismatched;
                d[x] = qRgb(255, 0, 255);
            } else {
                // Keeps a quarter of the reference's darkness, weighted by its alpha: opaque black
                // gives 255 - 255 / 4 = 192, and white or fully transparent gives 255. No grey is
                // darker than 192, so the magenta stands out.
                const int grey = 255 - (255 - qGray(r[x])) * qAlpha(r[x]) / 255 / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const QString diffPath = outputPath(name, "diff");
    if (mismatched <= tolerance.mismatchBudget) {
        // What an earlier failure left would only mislead.
        QFile::remove(actualPath);
        QFile::remove(diffPath);
        return testing::AssertionSuccess();
    }
    actual.save(actualPath, "PNG");
    diff.save(diffPath, "PNG");
    return testing::AssertionFailure()
           << name.toStdString() << ": " << mismatched << " pixels differ by more than "
           << tolerance.colourTolerance << " (budget " << tolerance.mismatchBudget
           << ", largest difference " << largest << ")\n  reference " << referencePath.toStdString()
           << "\n  actual    " << actualPath.toStdString() << "\n  diff      "
           << diffPath.toStdString();
}

int largestDifference(const QImage &a, const QImage &b)
{
    // Different sizes start at 255, the highest possible difference, so the loop over the shared
    // area cannot change that result.
    int largest = a.size() == b.size() ? 0 : 255;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            // pixel() converts from the image's own format, so the two images need not share one,
            // unlike the direct row access above.
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

} // namespace TestSupport
