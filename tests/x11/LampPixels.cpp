#include "LampPixels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

namespace {

// Far fewer pixels than a lamp has, far more than stray anti-aliasing.
constexpr int kMinLampPixels = 50;
// A lamp is drawn 32 pixels wide, its body a little less.
constexpr int kMinLampSide = 16;
constexpr int kMaxLampSide = 40;
// A lamp's body has a radius of 14 pixels; its mark lies within this one.
constexpr int kFaceRadius = 11;
// Below this spread of brightness (in levels of 255) a face shows no mark: a lamp body's
// shading spreads about 15 levels, a mark on it 35 and more.
constexpr double kMarkSpread = 24.0;

// The face's pixels less their mean, and their spread.
std::pair<std::vector<double>, double> Centred(const std::vector<double>& face) {
    const double mean = std::accumulate(face.begin(), face.end(), 0.0) / face.size();
    std::vector<double> centred(face.size());
    std::transform(face.begin(), face.end(), centred.begin(),
                   [mean](double luma) { return luma - mean; });
    const double spread = std::sqrt(
        std::inner_product(centred.begin(), centred.end(), centred.begin(), 0.0) / face.size());
    return {centred, spread};
}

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

double Luma(CWindowImage::Rgb pixel) {
    return 0.299 * pixel.red + 0.587 * pixel.green + 0.114 * pixel.blue;
}

std::vector<double> GreyFace(const CWindowImage& image, int centreX, int centreY) {
    std::vector<double> face;
    for (int y = centreY - kFaceRadius; y <= centreY + kFaceRadius; ++y) {
        for (int x = centreX - kFaceRadius; x <= centreX + kFaceRadius; ++x) {
            const int dx = x - centreX;
            const int dy = y - centreY;
            if (dx * dx + dy * dy <= kFaceRadius * kFaceRadius) {
                face.push_back(Luma(image.Pixel(x, y)));
            }
        }
    }
    return face;
}

double Likeness(const std::vector<double>& face, const std::vector<double>& other) {
    const auto [centred, spread] = Centred(face);
    const auto [otherCentred, otherSpread] = Centred(other);
    const bool marked = spread >= kMarkSpread;
    const bool otherMarked = otherSpread >= kMarkSpread;
    if (!marked || !otherMarked) {
        return marked == otherMarked ? 1.0 : 0.0;
    }
    const double covariance =
        std::inner_product(centred.begin(), centred.end(), otherCentred.begin(), 0.0) / face.size();
    return covariance / (spread * otherSpread);
}

} // namespace LampPixels
