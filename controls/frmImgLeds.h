#pragma once
// Holder of the nine lamp pictures (LED colour indexes 1 to 9): 48 x 48 glossy round lamps with a
// transparent surround, painted once on first use.
#include <QImage>
#include <array>
#include <cstdint>

class frmImgLeds {
public:
    static frmImgLeds& instance();
    // The picture of `index` 1 to 9; any other index throws ControlError 340 ("Control array element
    // 'n' doesn't exist") and the caller keeps the picture it had.
    const QImage& imgLED(std::int32_t index) const;

    // Body colour at the centre and outline ring of each lamp (colour values, red in the low byte).
    static std::uint32_t bodyColor(std::int32_t index);
    static std::uint32_t ringColor(std::int32_t index);

private:
    frmImgLeds();
    std::array<QImage, 9> m_images;
};
