/*
 * Copies a window's pixels out of the X server into a plain array of red, green and blue, and
 * answers questions on that copy. Capture asks for the size, then for the image, checks the format
 * and decodes pixel by pixel; the result no longer needs the connection. Pixels lie row by row, so
 * a point's index is y * width + x throughout. FindBlobs scans that array and hands each new match
 * to FloodFrom, which marks the whole region in a list of seen pixels that the two share.
 */
#include "CWindowImage.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

// xcb hands over replies as malloc memory for the caller to free. A null reply needs no special
// care, as unique_ptr then skips the deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    // Visuals are listed per depth and depths per screen, hence three levels. The result points
    // into the connection's setup data, so it must not be freed.
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id)
                    return visual.data;
            }
        }
    }
    return nullptr;
}

uint8_t BitsPerPixel(const xcb_setup_t* setup, uint8_t depth) {
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == depth)
            return format.data->bits_per_pixel;
    }
    // No format has 0 bits, so an unlisted depth fails the caller's comparison with 32.
    return 0;
}

bool IsEightBitsPerColourIn32(const xcb_setup_t* setup, const xcb_get_image_reply_t& image) {
    const xcb_visualtype_t* visual = FindVisual(setup, image.visual);
    // Decode takes the colours from fixed bit positions, which these masks guarantee. The pixel
    // size is looked up separately because a depth of 24 is commonly stored in 32 bits.
    return visual && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff && BitsPerPixel(setup, image.depth) == 32;
}

CWindowImage::Rgb Decode(const uint8_t* bytes, bool mostSignificantFirst) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // With the least significant byte first, 10 20 30 00 (hex) becomes 0x00302010: red 30,
        // green 20, blue 10. With the other order, 00 30 20 10 gives the same value.
        const int shift = mostSignificantFirst ? 24 - 8 * i : 8 * i;
        value |= static_cast<uint32_t>(bytes[i]) << shift;
    }
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

} // namespace

std::optional<CWindowImage> CWindowImage::Capture(xcb_connection_t* connection,
                                                  xcb_window_t window) {
    const auto geometry =
        Own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The size comes from an earlier request, so a window that shrank in between makes this one
    // fail with a null reply, as does a window that is not viewable.
    const auto image =
        Own(xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0u),
                                nullptr));
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const size_t count = size_t{geometry->width} * geometry->height;
    // The null check must come first, as the other two read the reply. Rows of 32-bit pixels need
    // no padding, so a 10 by 5 window needs 200 bytes.
    if (!image || !IsEightBitsPerColourIn32(setup, *image) ||
        static_cast<size_t>(xcb_get_image_data_length(image.get())) < count * 4)
        return std::nullopt;
    const bool mostSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const uint8_t* data = xcb_get_image_data(image.get());
    std::vector<Rgb> pixels(count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = Decode(data + 4 * i, mostSignificantFirst);
    return CWindowImage(geometry->width, geometry->height, std::move(pixels));
}

CWindowImage::CWindowImage(int width, int height, std::vector<Rgb> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

CWindowImage::Rgb CWindowImage::Pixel(int x, int y) const {
    // Nothing checks the range: x and y must lie inside the image.
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

std::vector<CWindowImage::Rgb> CWindowImage::Region(int left, int top, int width,
                                                    int height) const {
    std::vector<Rgb> region;
    for (int y = top; y < top + height; ++y) {
        // The rectangle must lie inside the image; one too wide would run on into the next row's
        // pixels.
        const auto row = m_pixels.begin() + static_cast<ptrdiff_t>(y) * m_width + left;
        region.insert(region.end(), row, row + width);
    }
    return region;
}

std::vector<CWindowImage::Blob> CWindowImage::FindBlobs(const std::function<bool(Rgb)>& test,
                                                        int minPixels) const {
    std::vector<bool> matches(m_pixels.size());
    std::transform(m_pixels.begin(), m_pixels.end(), matches.begin(), test);
    std::vector<bool> seen(m_pixels.size());
    std::vector<Blob> blobs;
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const size_t index = static_cast<size_t>(y) * m_width + x;
            // A region too small to report stays marked as seen, so its other pixels do not start
            // it again.
            if (!matches[index] || seen[index])
                continue;
            const Blob blob = FloodFrom(x, y, matches, seen);
            if (blob.pixels >= minPixels)
                blobs.push_back(blob);
        }
    }
    // The scan meets regions by their top row, not their left edge, so the promised order needs a
    // sort.
    std::sort(blobs.begin(), blobs.end(),
              [](const Blob& a, const Blob& b) { return a.left < b.left; });
    return blobs;
}

CWindowImage::Blob CWindowImage::FloodFrom(int x, int y, const std::vector<bool>& matches,
                                           std::vector<bool>& seen) const {
    Blob blob{x, y, x, y, 0};
    std::vector<std::pair<int, int>> pending{{x, y}};
    // Pixels are marked when they are queued, not when they are taken out; otherwise two
    // neighbours could queue the same one and it would be counted twice.
    seen[static_cast<size_t>(y) * m_width + x] = true;
    while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        ++blob.pixels;
        blob.left = std::min(blob.left, px);
        blob.right = std::max(blob.right, px);
        blob.top = std::min(blob.top, py);
        blob.bottom = std::max(blob.bottom, py);
        for (const auto& [nx, ny] : {std::pair{px - 1, py}, std::pair{px + 1, py},
                                     std::pair{px, py - 1}, std::pair{px, py + 1}}) {
            // This must precede the index: x = -1 would otherwise name the last pixel of the row
            // above.
            if (nx < 0 || ny < 0 || nx >= m_width || ny >= m_height)
                continue;
            const size_t index = static_cast<size_t>(ny) * m_width + nx;
            if (matches[index] && !seen[index]) {
                seen[index] = true;
                pending.emplace_back(nx, ny);
            }
        }
    }
    return blob;
}
