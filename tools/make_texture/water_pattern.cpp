// Caustics as the thin bright seams between warped cells of two cellular-noise layers, over a slowly
// varying deep colour; every noise is periodic over the picture so its edges meet.
#include "tools/make_texture/water_pattern.h"

#include <algorithm>
#include <cmath>

namespace make_texture {
namespace {

// The surface the picture is stretched over, in world units.
constexpr double kSpanX = 60.0;
constexpr double kSpanZ = 20.0;

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double unit(std::uint32_t h) { return (h & 0xFFFFFF) / double(0x1000000); }

int wrap(int i, int n) { return ((i % n) + n) % n; }

double smooth(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise on a lattice of nx x nz cells over the whole span, so it repeats exactly at the edges.
double value_noise(double x, double z, int nx, int nz, std::uint32_t seed) {
    const double fx = x / kSpanX * nx, fz = z / kSpanZ * nz;
    const int ix = static_cast<int>(std::floor(fx)), iz = static_cast<int>(std::floor(fz));
    const double tx = smooth(fx - ix), tz = smooth(fz - iz);
    auto at = [&](int i, int j) {
        return unit(hash(static_cast<std::uint32_t>(wrap(i, nx)), static_cast<std::uint32_t>(wrap(j, nz)), seed));
    };
    const double a = at(ix, iz), b = at(ix + 1, iz), c = at(ix, iz + 1), d = at(ix + 1, iz + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * tz;
}

double fractal(double x, double z, int nx, int nz, std::uint32_t seed, int octaves = 4) {
    double sum = 0, weight = 0, amplitude = 1;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amplitude * value_noise(x, z, nx << octave, nz << octave, seed + static_cast<std::uint32_t>(octave));
        weight += amplitude;
        amplitude *= 0.5;
    }
    return sum / weight;
}

// Distance from the nearest cell point to the second nearest (F2 - F1): near zero on the seams between
// cells, which is where light focused by a wavy surface gathers.
double cell_seam(double x, double z, int nx, int nz, std::uint32_t seed) {
    const double cw = kSpanX / nx, ch = kSpanZ / nz;
    const int ix = static_cast<int>(std::floor(x / cw)), iz = static_cast<int>(std::floor(z / ch));
    double f1 = 1e9, f2 = 1e9;
    for (int j = iz - 2; j <= iz + 2; ++j)
        for (int i = ix - 2; i <= ix + 2; ++i) {
            const auto wi = static_cast<std::uint32_t>(wrap(i, nx)), wj = static_cast<std::uint32_t>(wrap(j, nz));
            const double px = (i + 0.15 + 0.7 * unit(hash(wi, wj, seed))) * cw;
            const double pz = (j + 0.15 + 0.7 * unit(hash(wi, wj, seed + 101))) * ch;
            const double d = std::hypot(x - px, z - pz);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    return f2 - f1;
}

double caustic_layer(double x, double z, int nx, int nz, double width, std::uint32_t seed) {
    // Warping bends the straight cell edges into the rounded, uneven loops of real caustics.
    const double wx = x + 2.4 * (fractal(x, z, nx, nz, seed + 7, 2) - 0.5);
    const double wz = z + 2.4 * (fractal(x, z, nx, nz, seed + 13, 2) - 0.5);
    const double seam = cell_seam(wx, wz, nx, nz, seed);
    const double line = std::clamp(1.0 - seam / width, 0.0, 1.0);
    // A sharp core with a soft halo, as light spreads a little around each focus line.
    return line * line * line + 0.2 * std::exp(-seam / (2.5 * width));
}

}  // namespace

std::vector<std::uint8_t> water_pattern(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            const double x = (px + 0.5) / width * kSpanX, z = (py + 0.5) / height * kSpanZ;
            // Depth: broad patches of darker and lighter water.
            const double depth = fractal(x, z, 6, 2, 1);
            const double big = caustic_layer(x, z, 15, 5, 0.5, 40);
            const double small = caustic_layer(x + 3.1, z + 1.7, 27, 9, 0.3, 80);
            // The light flickers along its seams rather than being equally bright everywhere.
            const double flicker = 0.55 + 0.9 * fractal(x, z, 18, 6, 200);
            const double light = std::clamp((0.8 * big + 0.3 * small) * flicker, 0.0, 1.3);

            const double deep[3] = {3, 30, 52}, shallow[3] = {12, 88, 106}, glow[3] = {150, 235, 225};
            const double t = std::clamp((depth - 0.3) * 1.8, 0.0, 1.0);
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(px)) * 3];
            for (int c = 0; c < 3; ++c) {
                const double base = deep[c] + (shallow[c] - deep[c]) * t;
                const double v = base + (glow[c] - base) * std::min(light, 1.0) * 0.85 + 30 * std::max(light - 1.0, 0.0);
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    return rgb;
}

}  // namespace make_texture
