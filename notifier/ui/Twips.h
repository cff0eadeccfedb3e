#pragma once

#include <QRect>

namespace sorbel {

// Window geometry is given in twips; 15 twips are one pixel at 96 dpi.
constexpr int Px(int twips) { return (twips + 7) / 15; }

constexpr QRect TwipRect(int x, int y, int width, int height)
{
    return QRect(Px(x), Px(y), Px(width), Px(height));
}

constexpr QRect TwipRect(QRect twips)
{
    return TwipRect(twips.x(), twips.y(), twips.width(), twips.height());
}

}  // namespace sorbel
