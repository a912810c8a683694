// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPaintDevice>
#include <QSizeF>
#include <QString>

#include <memory>

class QIODevice;

/// A paint device that writes SVG to an output device while it is painted: what is drawn goes
/// out in steps of a megabyte at most, so a drawing of millions of shapes never sits in memory
/// whole. One unit is one point (72 a inch), y down as for any paint device. Geometry is written
/// in device coordinates; text stays text, with the user's characters made valid XML.
class SvgWriter : public QPaintDevice
{
public:
    SvgWriter(QIODevice &output, QSizeF size, const QString &title = QString());
    ~SvgWriter() override;

    QPaintEngine *paintEngine() const override;
    /// Whether every write to the output succeeded so far.
    bool ok() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSizeF m_size;
    std::unique_ptr<Engine> m_engine;
};
