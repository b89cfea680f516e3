/*
 * Finds lamps in a captured window by colour and then by size: a colour test picks the pixels,
 * FindBlobs joins them into regions, and Find keeps those shaped like a lamp, still in order from
 * left to right.
 */
#include "LampPixels.h"

#include <algorithm>
#include <iterator>

namespace {

// Far fewer pixels than a lamp has, far more than stray anti-aliasing.
constexpr int kMinLampPixels = 50;
// A lamp is drawn 32 pixels wide, its body a little less.
constexpr int kMinLampSide = 16;
constexpr int kMaxLampSide = 40;

} // namespace

namespace LampPixels {

bool IsGreen(CWindowImage::Rgb pixel) {
    // The sums are computed as int and cannot wrap. Green 128 passes beside red 63, but not beside
    // red 64.
    return pixel.green >= 128 && pixel.green > pixel.red + 64 && pixel.green > pixel.blue + 64;
}

bool IsRed(CWindowImage::Rgb pixel) {
    return pixel.red >= 128 && pixel.red > pixel.green + 64 && pixel.red > pixel.blue + 64;
}

bool IsLit(CWindowImage::Rgb pixel) {
    return IsGreen(pixel) || IsRed(pixel);
}

bool IsGrey(CWindowImage::Rgb pixel) {
    const int brightest = std::max({pixel.red, pixel.green, pixel.blue});
    const int darkest = std::min({pixel.red, pixel.green, pixel.blue});
    return brightest - darkest <= 8 && darkest >= 120 && brightest <= 190;
}

std::vector<CWindowImage::Blob> Find(const CWindowImage& image, bool (*isLamp)(CWindowImage::Rgb)) {
    std::vector<CWindowImage::Blob> lamps;
    const auto blobs = image.FindBlobs(isLamp, kMinLampPixels);
    std::copy_if(blobs.begin(), blobs.end(), std::back_inserter(lamps), [](const auto& blob) {
        const int width = blob.right - blob.left + 1;
        const int height = blob.bottom - blob.top + 1;
        return std::min(width, height) >= kMinLampSide && std::max(width, height) <= kMaxLampSide;
    });
    return lamps;
}

} // namespace LampPixels
