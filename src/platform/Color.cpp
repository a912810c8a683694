// SPDX-License-Identifier: GPL-3.0-or-later
#include "Color.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cmath>

// Builds device colours in three spaces, converts and blends them by way of RGB, and turns them
// into bytes and back. The four component slots are read according to the colour space, and a
// default-made colour stays "no colour", which conversions answer with an empty result. Components
// are stored as given: they are clamped on the way to QColor and range-checked when read from an
// archive.
Color Color::deviceRGB(float red, float green, float blue, float alpha)
{
    Color color;
    color.m_space = ColorSpace::DeviceRGB;
    color.m_components = {red, green, blue, 0.0f};
    color.m_alpha = alpha;
    color.m_valid = true;
    return color;
}

Color Color::deviceCMYK(float cyan, float magenta, float yellow, float black, float alpha)
{
    Color color;
    color.m_space = ColorSpace::DeviceCMYK;
    color.m_components = {cyan, magenta, yellow, black};
    color.m_alpha = alpha;
    color.m_valid = true;
    return color;
}

Color Color::deviceGray(float white, float alpha)
{
    Color color;
    color.m_space = ColorSpace::DeviceGray;
    // Unused slots are zero because the defaulted equality compares all four.
    color.m_components = {white, 0.0f, 0.0f, 0.0f};
    color.m_alpha = alpha;
    color.m_valid = true;
    return color;
}

Color Color::fromQColor(const QColor &color)
{
    if (!color.isValid())
        return Color();
    // CMYK keeps its own space; other valid specs, such as HSV, are taken through their RGB
    // values.
    if (color.spec() == QColor::Cmyk)
        return deviceCMYK(color.cyanF(), color.magentaF(), color.yellowF(), color.blackF(),
                          color.alphaF());
    return deviceRGB(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

int Color::numberOfComponents() const
{
    switch (m_space) {
    case ColorSpace::DeviceRGB:
        return 3;
    case ColorSpace::DeviceCMYK:
        return 4;
    case ColorSpace::DeviceGray:
        return 1;
    }
    return 0;
}

std::optional<Color> Color::rgbColor() const
{
    if (!m_valid)
        return std::nullopt;
    const auto &c = m_components;
    switch (m_space) {
    case ColorSpace::DeviceRGB:
        return *this;
    case ColorSpace::DeviceCMYK:
        // Each ink dims what black leaves: cyan 0.5 with black 0.2 gives red 0.5 * 0.8 = 0.4.
        return deviceRGB((1.0f - c[0]) * (1.0f - c[3]), (1.0f - c[1]) * (1.0f - c[3]),
                         (1.0f - c[2]) * (1.0f - c[3]), m_alpha);
    case ColorSpace::DeviceGray:
        return deviceRGB(c[0], c[0], c[0], m_alpha);
    }
    return std::nullopt;
}

std::optional<Color> Color::blendedColorWithFraction(float fraction, const Color &other) const
{
    const auto own = rgbColor();
    const auto end = other.rgbColor();
    if (!own || !end)
        return std::nullopt;
    // A fraction outside 0 to 1 stops at the nearer end, so a blend does not overshoot either
    // colour.
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    const auto &a = own->m_components;
    const auto &b = end->m_components;
    auto mix = [f](float x, float y) { return (1.0f - f) * x + f * y; };
    return deviceRGB(mix(a[0], b[0]), mix(a[1], b[1]), mix(a[2], b[2]),
                     mix(own->m_alpha, end->m_alpha));
}

std::optional<Color> Color::highlightWithLevel(float level) const
{
    return blendedColorWithFraction(level, highlightColor());
}

QColor Color::toQColor() const
{
    if (!m_valid)
        return QColor();
    // The dereference relies on the validity check above, since rgbColor() is empty for no colour.
    const auto rgb = *rgbColor();
    // Infinity becomes 0 like NaN, not 1; only finite values are clamped to the nearer bound.
    auto unit = [](float v) { return std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f); };
    return QColor::fromRgbF(unit(rgb.m_components[0]), unit(rgb.m_components[1]),
                            unit(rgb.m_components[2]), unit(rgb.m_alpha));
}

namespace ColorArchive {

namespace {
constexpr char kMagic[4] = {'C', 'V', 'C', 'L'};
constexpr quint8 kVersion = 1;
} // namespace

QByteArray archivedDataWithRootObject(const Color &color)
{
    QByteArray data;
    if (!color.isValid())
        return data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    // QDataStream writes floats as eight bytes by default. Four are set here and in the reader,
    // whose size check counts on them.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData(kMagic, 4);
    out << kVersion << quint8(color.colorSpace());
    for (int i = 0; i < color.numberOfComponents(); ++i)
        out << color.components()[std::size_t(i)];
    out << color.alphaComponent();
    return data;
}

std::optional<Color> unarchiveObjectWithData(const QByteArray &data)
{
    // The magic, the version and the colour space take six bytes, so anything shorter has no
    // complete header.
    if (data.size() < 6 || !data.startsWith(QByteArray(kMagic, 4)))
        return std::nullopt;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in.skipRawData(4);
    quint8 version = 0, space = 0;
    in >> version >> space;
    // The range check comes before the cast below and relies on DeviceGray being the last
    // enumerator.
    if (version != kVersion || space > quint8(ColorSpace::DeviceGray))
        return std::nullopt;
    const int count = space == quint8(ColorSpace::DeviceRGB)    ? 3
                      : space == quint8(ColorSpace::DeviceCMYK) ? 4
                                                                : 1;
    // Four bytes for each component and for alpha: RGB takes 6 + 4 * 4 = 22, CMYK 26 and gray 14.
    // Both missing and surplus bytes are refused.
    if (data.size() != 6 + 4 * (count + 1))
        return std::nullopt;
    float v[5] = {};
    // The bound is inclusive because alpha follows the last component, at v[count].
    for (int i = 0; i <= count; ++i) {
        in >> v[i];
        if (!std::isfinite(v[i]) || v[i] < 0.0f || v[i] > 1.0f)
            return std::nullopt;
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    switch (ColorSpace(space)) {
    case ColorSpace::DeviceRGB:
        return Color::deviceRGB(v[0], v[1], v[2], v[3]);
    case ColorSpace::DeviceCMYK:
        return Color::deviceCMYK(v[0], v[1], v[2], v[3], v[4]);
    case ColorSpace::DeviceGray:
        return Color::deviceGray(v[0], v[1]);
    }
    return std::nullopt;
}

} // namespace ColorArchive
