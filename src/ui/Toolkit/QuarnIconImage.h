#pragma once
// The application icon as an image: "AppIcon.png" of the resource bundle when it is there and
// reads as an image, else the icon drawn in code. Each value is made once, on first use.
#include <QImage>

namespace quarn::QuarnIcon {

// The bundle's "AppIcon.png"; a null image when it is missing or unreadable.
const QImage& bundledImage();
// 1024 × 1024: the obsidian tile, the silver diamond and the blue bar.
const QImage& drawnFallback();
const QImage& image();
// The bundle's "Logo.png", else image().
const QImage& aboutLogo();
// image() drawn to fill a square of `side` pixels.
QImage render(int side);

}  // namespace quarn::QuarnIcon
