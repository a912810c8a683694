// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>

#include <array>
#include <cstdint>
#include <optional>

enum class ColorSpace : std::uint8_t
{
    DeviceRGB,
    DeviceCMYK,
    DeviceGray
};

/// A device colour with alpha, in the colour space it was made in. A default-made Color is
/// "no colour": drawing with it paints nothing.
class Color
{
public:
    Color() = default;

    static Color deviceRGB(float red, float green, float blue, float alpha = 1.0f);
    static Color deviceCMYK(float cyan, float magenta, float yellow, float black,
                            float alpha = 1.0f);
    static Color deviceGray(float white, float alpha = 1.0f);
    static Color fromQColor(const QColor &color);

    static Color blackColor() { return deviceGray(0.0f); }
    static Color whiteColor() { return deviceGray(1.0f); }
    static Color redColor() { return deviceRGB(1.0f, 0.0f, 0.0f); }
    static Color clearColor() { return deviceGray(0.0f, 0.0f); }
    static Color darkGrayColor() { return deviceGray(1.0f / 3.0f); }
    /// The tint a selection is lightened toward.
    static Color highlightColor() { return whiteColor(); }
    /// The colour of selection marks.
    static Color selectedControlColor() { return deviceRGB(0.71f, 0.84f, 1.0f); }

    bool isValid() const { return m_valid; }
    ColorSpace colorSpace() const { return m_space; }
    /// RGB: red, green, blue; CMYK: cyan, magenta, yellow, black; gray: white.
    const std::array<float, 4> &components() const { return m_components; }
    int numberOfComponents() const;
    float alphaComponent() const { return m_alpha; }

    /// The same colour in device RGB; nothing for no colour.
    std::optional<Color> rgbColor() const;
    /// Each RGB component and alpha become (1 - fraction) * own + fraction * other.
    std::optional<Color> blendedColorWithFraction(float fraction, const Color &other) const;
    /// Blended toward the highlight colour by level.
    std::optional<Color> highlightWithLevel(float level) const;

    QColor toQColor() const;
    bool operator==(const Color &other) const = default;

private:
    std::array<float, 4> m_components{};
    float m_alpha = 0.0f;
    ColorSpace m_space = ColorSpace::DeviceRGB;
    bool m_valid = false;
};

/// The archived form of a colour kept in preferences: one encoding for writing and reading that
/// keeps the colour space, the components and alpha.
namespace ColorArchive {
QByteArray archivedDataWithRootObject(const Color &color);
/// Nothing when the data is not a colour written by archivedDataWithRootObject.
std::optional<Color> unarchiveObjectWithData(const QByteArray &data);
} // namespace ColorArchive
