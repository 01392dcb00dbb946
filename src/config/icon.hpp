#pragma once
// The application's icon, drawn by code: a rounded square in the brand's violet-to-blue gradient with
// a white chevron. The compiled-in 32 x 32 window icon and the bundle icon files share this drawing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velto::config {

namespace icon_detail {

struct Rgba {
    double r, g, b, a;
};

constexpr double square(double v) { return v * v; }

// Squared distance from (px, py) to the segment (ax, ay)-(bx, by).
constexpr double segment_distance2(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return square(px - (ax + t * dx)) + square(py - (ay + t * dy));
}

constexpr bool in_rounded_square(double u, double v) {
    constexpr double lo = 0.04, hi = 0.96, r = 0.22;
    if (u < lo || u > hi || v < lo || v > hi) return false;
    const double cu = u < lo + r ? lo + r : (u > hi - r ? hi - r : u);
    const double cv = v < lo + r ? lo + r : (v > hi - r ? hi - r : v);
    return square(u - cu) + square(v - cv) <= r * r;
}

constexpr bool in_chevron(double u, double v) {
    constexpr double w2 = 0.085 * 0.085;
    return segment_distance2(u, v, 0.3, 0.3, 0.5, 0.7) <= w2 || segment_distance2(u, v, 0.7, 0.3, 0.5, 0.7) <= w2;
}

// One sample at (u, v) in the unit square.
constexpr Rgba sample(double u, double v) {
    if (!in_rounded_square(u, v)) return {0, 0, 0, 0};
    if (in_chevron(u, v)) return {255, 255, 255, 255};
    const double t = (u + v) / 2;  // violet (124, 92, 255) at the top left to blue (64, 140, 255)
    return {124 + (64 - 124) * t, 92 + (140 - 92) * t, 255, 255};
}

}  // namespace icon_detail

// The icon at `size` x `size`, RGBA, rows top to bottom; 4 x 4 samples per pixel smooth the edges.
// Colour is averaged weighted by coverage so that edge pixels keep the shape's colour.
constexpr void draw_icon(std::size_t size, std::uint8_t* out) {
    constexpr int n = 4;
    for (std::size_t y = 0; y < size; ++y)
        for (std::size_t x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const auto s = icon_detail::sample((static_cast<double>(x) + (sx + 0.5) / n) / static_cast<double>(size),
                                                       (static_cast<double>(y) + (sy + 0.5) / n) / static_cast<double>(size));
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            std::uint8_t* p = out + (y * size + x) * 4;
            p[0] = a > 0 ? static_cast<std::uint8_t>(r / a + 0.5) : 0;
            p[1] = a > 0 ? static_cast<std::uint8_t>(g / a + 0.5) : 0;
            p[2] = a > 0 ? static_cast<std::uint8_t>(b / a + 0.5) : 0;
            p[3] = static_cast<std::uint8_t>(a / (n * n) + 0.5);
        }
}

inline std::vector<std::uint8_t> icon_rgba(std::size_t size) {
    std::vector<std::uint8_t> out(size * size * 4);
    draw_icon(size, out.data());
    return out;
}

constexpr std::size_t kDefaultIconSize = 32;

// The default window icon, 32 x 32 RGBA (4096 bytes), computed at compile time.
constexpr std::array<std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> default_icon_rgba() {
    std::array<std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> out{};
    draw_icon(kDefaultIconSize, out.data());
    return out;
}

}  // namespace velto::config
