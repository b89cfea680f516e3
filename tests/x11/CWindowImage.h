#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The pixels a window shows on the screen, as red, green and blue.
class CWindowImage {
public:
    struct Rgb {
        uint8_t red, green, blue;
        bool operator==(const Rgb&) const = default;
    };
    // A 4-connected region of pixels of one kind.
    struct Blob {
        int left, top, right, bottom;
        int pixels;
        int CentreX() const { return (left + right) / 2; }
        int CentreY() const { return (top + bottom) / 2; }
    };

    // Empty where the server's pixel format is not 8 bits per colour in 32-bit pixels.
    static std::optional<CWindowImage> Capture(xcb_connection_t* connection, xcb_window_t window);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgb Pixel(int x, int y) const;
    // The pixels of a rectangle, row by row.
    std::vector<Rgb> Region(int left, int top, int width, int height) const;
    // Regions of at least minPixels pixels for which the test holds, left to right.
    std::vector<Blob> FindBlobs(const std::function<bool(Rgb)>& test, int minPixels) const;

private:
    CWindowImage(int width, int height, std::vector<Rgb> pixels);

    Blob FloodFrom(int x, int y, const std::vector<bool>& matches, std::vector<bool>& seen) const;

    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};
