// The wave clock and the height field: stepping, wrap, bounds, and heights bit for bit.
#include "surface/surface_fixture.h"

#include <cmath>
#include <cstring>

namespace {

using WavesTest = SurfaceTest;

// The height as defined, one vertex at a time: single-precision arguments, sines in double precision, the
// first sine and every partial sum rounded to single precision.
float reference_height(float u, float v, float t) {
    const volatile float a = 20.0f * u + t, b = 20.0f * v + t, c = 50.0f * u + t + 1.0f, d = 60.0f * v + t + 2.0f;
    volatile float height = static_cast<float>(std::sin(double{a}));
    height = static_cast<float>(height + std::sin(double{b}));
    height = static_cast<float>(height + 0.2 * std::sin(double{c}));
    height = static_cast<float>(height + 0.2 * std::sin(double{d}));
    return height;
}

TEST_F(WavesTest, FirstUpdateStepsThePhaseBeforeComputingHeights) {
    ASSERT_TRUE(create());
    m_surface.Update();
    EXPECT_EQ(g_fWaveTime, 1.0f + 0.06f);
    EXPECT_EQ(g_dwNextWaveTick, m_tick + 100);
    const double t = g_fWaveTime;
    EXPECT_NEAR(vertices()[0].y, 2 * std::sin(t) + 0.2 * std::sin(t + 1) + 0.2 * std::sin(t + 2), 1e-5);
}

TEST_F(WavesTest, HeightsAreBitIdenticalToTheTermByTermFormula) {
    ASSERT_TRUE(create());
    for (const float phase : {1.0f, 7.3f, 100.0f, 12345.6f}) {
        g_fWaveTime = phase - 0.06f;
        g_dwNextWaveTick = 0;
        m_surface.Update();
        const float t = g_fWaveTime;
        for (int i = 0; i <= 120; ++i) {
            for (int j = 0; j <= 40; ++j) {
                const float expected = reference_height(float(i) / 120.0f, float(j) / 40.0f, t);
                const float actual = vertices()[i * 41 + j].y;
                ASSERT_EQ(std::memcmp(&expected, &actual, sizeof(float)), 0)
                    << "vertex (" << i << ", " << j << ") at phase " << t << ": " << actual << " vs " << expected;
            }
        }
    }
}

TEST_F(WavesTest, PhaseStepsOnlyAfterHundredMilliseconds) {
    ASSERT_TRUE(create());
    m_tick = 5000;
    m_surface.Update();
    const float phase = g_fWaveTime;
    const std::vector<SurfaceVertex> first(vertices().begin(), vertices().end());
    for (const DWORD tick : {5000u, 5050u, 5100u}) {
        m_tick = tick;
        m_surface.Update();
        EXPECT_EQ(g_fWaveTime, phase) << tick;
        EXPECT_EQ(std::memcmp(first.data(), vertices().data(), first.size() * sizeof(SurfaceVertex)), 0) << tick;
    }
    m_tick = 5101;
    m_surface.Update();
    EXPECT_EQ(g_fWaveTime, phase + 0.06f);
    EXPECT_NE(vertices()[0].y, first[0].y);
}

TEST_F(WavesTest, TickWrapsWithoutSpecialTreatment) {
    ASSERT_TRUE(create());
    struct Step {
        DWORD tick;
        bool steps;
    };
    // Past the wrap the stored deadline is small, so every tick before the wrap steps at once.
    const Step steps[] = {
        {0xFFFFFFC0u, true},   // deadline wraps to 0x24
        {0xFFFFFFD0u, true},   // 0x24 < tick: steps again, deadline 0x34
        {0x00000010u, false},  // counter wrapped: 0x34 is not below 0x10
        {0x00000034u, false},
        {0x00000035u, true},
    };
    for (const Step& s : steps) {
        const float before = g_fWaveTime;
        m_tick = s.tick;
        m_surface.Update();
        EXPECT_EQ(g_fWaveTime != before, s.steps) << std::hex << s.tick;
    }
}

TEST_F(WavesTest, HeightsStayBoundedAndPositionsNeverMove) {
    ASSERT_TRUE(create());
    const std::vector<SurfaceVertex> flat(vertices().begin(), vertices().end());
    for (int frame = 0; frame < 200; ++frame) {
        m_tick += 101;
        m_surface.Update();
        for (std::size_t k = 0; k < flat.size(); ++k) {
            const SurfaceVertex& v = vertices()[k];
            ASSERT_LE(std::fabs(v.y), 2.4f) << k;
            ASSERT_EQ(v.x, flat[k].x);
            ASSERT_EQ(v.z, flat[k].z);
            ASSERT_EQ(v.tu, flat[k].tu);
            ASSERT_EQ(v.tv, flat[k].tv);
        }
    }
}

TEST_F(WavesTest, WavesDoNotTileAcrossTheSurface) {
    ASSERT_TRUE(create());
    m_surface.Update();
    // Same column, first and last row: sin(20 + t) differs from sin(t).
    EXPECT_NE(vertices()[0].y, vertices()[4920].y);
}

}  // namespace
