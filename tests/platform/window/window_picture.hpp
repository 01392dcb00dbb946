#pragma once
// What a person sees of a window: its pixels read back from the X server (what is on the screen, not
// a picture the web engine paints again for a driver), PNG files in and out, and the mean colour of
// a region to compare two pictures by.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velto::test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

    const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

struct Region {
    double x = 0, y = 0, width = 0, height = 0;
};

// The window's pixels as the X server holds them, or nothing when the window cannot be read.
inline std::optional<Picture> capture_window(const std::string& display_name, const std::string& window_id) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return std::nullopt;
    const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
    std::optional<Picture> out;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        if (XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            Picture picture{attributes.width, attributes.height, {}};
            picture.rgb.reserve(static_cast<std::size_t>(picture.width) * picture.height * 3);
            const auto channel = [](unsigned long pixel, unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) mask >>= 1, ++shift;
                return static_cast<std::uint8_t>(mask ? ((pixel >> shift) & mask) * 255 / mask : 0);
            };
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    picture.rgb.push_back(channel(pixel, image->red_mask));
                    picture.rgb.push_back(channel(pixel, image->green_mask));
                    picture.rgb.push_back(channel(pixel, image->blue_mask));
                }
            XDestroyImage(image);
            out = std::move(picture);
        }
    }
    XCloseDisplay(display);
    return out;
}

inline bool save_png(const Picture& picture, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, file.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

inline std::optional<Picture> load_png(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// The mean colour of the pixels inside `region` (clipped to the picture).
inline std::array<double, 3> mean_colour(const Picture& picture, const Region& region) {
    const int x0 = std::max(0, static_cast<int>(std::floor(region.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(region.y)));
    const int x1 = std::min(picture.width, static_cast<int>(std::ceil(region.x + region.width)));
    const int y1 = std::min(picture.height, static_cast<int>(std::ceil(region.y + region.height)));
    std::array<double, 3> sum{};
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count)
            for (int c = 0; c < 3; ++c) sum[c] += picture.at(x, y)[c];
    if (count > 0)
        for (double& s : sum) s /= static_cast<double>(count);
    return sum;
}

}  // namespace velto::test
