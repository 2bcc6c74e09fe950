// The program's water scene rebuilt for the rasterizer's tests and benchmarks: grid, waves, camera.
#pragma once

#include "canvas.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace raster_test {

// Builds a 121 by 41 vertex grid in world space with its triangle list and camera matrices, and
// packs them into a draw call. The constructor fixes the topology, x, z and texture coordinates;
// animate then rewrites only y, so the indices stay valid at every phase. Vertices are stored
// column by column, and the constructor, the indices and animate all rely on vertex (i, j) being
// at i * rows + j.
struct WaterScene {
    static constexpr int cells_x = 120, cells_z = 40;
    static constexpr int rows = cells_z + 1;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    D3DMATRIX view{}, projection{};

    WaterScene() {
        for (int i = 0; i <= cells_x; ++i) {
            for (int j = 0; j <= cells_z; ++j) {
                const float u = static_cast<float>(i) / cells_x, v = static_cast<float>(j) / cells_z;
                vertices.push_back({60.0f * u - 30.0f, 0.0f, 20.0f * v - 10.0f, 0, 1, 0, u, v});
            }
        }
        for (int i = 0; i < cells_x; ++i) {
            for (int j = 0; j < cells_z; ++j) {
                const int s = i * rows + j;
                // Both triangles share the diagonal from s to s + rows + 1 and wind the same way:
                // cell 0 gives 0, 42, 1 and 0, 41, 42. The largest index is 4960, which fits 16
                // bits.
                for (int k : {s, s + rows + 1, s + 1, s, s + rows, s + rows + 1}) indices.push_back(static_cast<std::uint16_t>(k));
            }
        }
        view = look_at({0, 10, -10}, {0, 0, 0}, {0, 1, 0});
        projection = perspective_fov(1.5707964f, 1.3333334f, 1.0f, 1000.0f);
    }

    // Heights of the four-sine waves at phase t; t < 0 leaves the grid flat.
    void animate(float t) {
        for (int i = 0; i <= cells_x; ++i) {
            for (int j = 0; j <= cells_z; ++j) {
                const float u = static_cast<float>(i) / cells_x, v = static_cast<float>(j) / cells_z;
                float y = 0.0f;
                // The amplitudes add up to 2.4, which bounds the height either way.
                if (t >= 0) {
                    y = std::sin(20.0f * u + t);
                    y = y + std::sin(20.0f * v + t);
                    y = y + 0.2f * std::sin(50.0f * u + t + 1.0f);
                    y = y + 0.2f * std::sin(60.0f * v + t + 2.0f);
                }
                vertices[static_cast<std::size_t>(i * rows + j)].y = y;
            }
        }
    }

    d3d8::raster::DrawCall call(int width, int height) const {
        d3d8::raster::DrawCall c = base_call(width, height);
        c.view = view;
        c.projection = projection;
        bind_buffers(c, vertices, indices, k_fvf);
        return c;
    }

    struct V3 {
        float x, y, z;
    };
    static V3 normalize(V3 a) {
        // A zero vector would divide by zero, so look_at needs eye and target apart and up not
        // parallel to the view direction.
        const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return {a.x / l, a.y / l, a.z / l};
    }
    static V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    static float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    // Left-handed look-at: rows x, y, z axes as columns, translation by minus the eye on each axis.
    static D3DMATRIX look_at(V3 eye, V3 at, V3 up) {
        const V3 z = normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
        const V3 x = normalize(cross(up, z));
        const V3 y = cross(z, x);
        D3DMATRIX m{};
        m._11 = x.x; m._12 = y.x; m._13 = z.x;
        m._21 = x.y; m._22 = y.y; m._23 = z.y;
        m._31 = x.z; m._32 = y.z; m._33 = z.z;
        // With the eye at (0, 10, -10) looking at the origin, z is (0, -0.707, 0.707) and _43 is
        // 14.14, the origin's depth in front of the camera.
        m._41 = -dot(x, eye); m._42 = -dot(y, eye); m._43 = -dot(z, eye); m._44 = 1;
        return m;
    }

    static D3DMATRIX perspective_fov(float fov_y, float aspect, float zn, float zf) {
        const float y_scale = 1.0f / std::tan(fov_y / 2);
        D3DMATRIX m{};
        m._11 = y_scale / aspect;
        m._22 = y_scale;
        // With _34 copying view depth into w, depth zn maps to 0 and zf to 1 after the divide; zf
        // must differ from zn.
        m._33 = zf / (zf - zn);
        m._34 = 1;
        m._43 = -zn * zf / (zf - zn);
        return m;
    }
};

}  // namespace raster_test
