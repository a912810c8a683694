// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Geometry.h"

#include <QByteArray>
#include <QImage>

/// An image made from a view's drawing: the vector PDF of the drawing and a raster of it at the
/// image's size, both from the same drawing pass.
class Image
{
public:
    Image() = default;
    Image(QByteArray pdfData, QImage raster, Size size)
        : m_pdfData(std::move(pdfData)), m_raster(std::move(raster)), m_size(size)
    {
    }

    bool isNull() const { return m_raster.isNull() && m_pdfData.isEmpty(); }
    const QByteArray &pdfData() const { return m_pdfData; }
    const QImage &raster() const { return m_raster; }
    Size size() const { return m_size; }
    void setSize(Size size) { m_size = size; }

private:
    QByteArray m_pdfData;
    QImage m_raster;
    Size m_size;
};
