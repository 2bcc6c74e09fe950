// A surface created on the recording device, with the wave clock and keys reset and a scripted tick.
#pragma once

#include "support/recording_device.h"
#include "surface/surface.h"
#include "win32/win32_control.h"

#include <gtest/gtest.h>

#include <span>

// Runs a surface on a recording device, so tests can check its calls and read its buffers without
// a graphics card. The wave clock, fill mode and keys are globals shared between tests, so SetUp
// resets them. A test calls create() before any of the buffer views, which look straight into the
// bytes the surface's buffers hold. Time moves when a test changes m_tick.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fWaveTime = 1.0f;
        // A deadline of 0 lies below the starting tick of 1000, so the first Update already steps
        // the phase.
        g_dwNextWaveTick = 0;
        g_bWireframe = true;
        win32::reset_keys();
        win32::set_tick_source([this] { return m_tick; });
    }
    void TearDown() override {
        m_surface.ReleaseResources();
        EXPECT_EQ(m_device.live_buffers(), 0);
        // The tick source captures this fixture, so it must go before the fixture does.
        win32::set_tick_source({});
        win32::reset_keys();
    }

    bool create() {
        IDirect3DDevice8* pDevice = &m_device;
        return m_surface.Create(&pDevice);
    }

    std::span<const SurfaceVertex> vertices() {
        auto& bytes = static_cast<testsupport::MemoryBuffer*>(m_surface.pVertexBuffer)->m_bytes;
        return {reinterpret_cast<const SurfaceVertex*>(bytes.data()), bytes.size() / sizeof(SurfaceVertex)};
    }
    std::span<SurfaceVertex> writable_vertices() {
        auto& bytes = static_cast<testsupport::MemoryBuffer*>(m_surface.pVertexBuffer)->m_bytes;
        return {reinterpret_cast<SurfaceVertex*>(bytes.data()), bytes.size() / sizeof(SurfaceVertex)};
    }
    std::span<const WORD> indices() {
        auto& bytes = static_cast<testsupport::MemoryBuffer*>(m_surface.pIndexBuffer)->m_bytes;
        return {reinterpret_cast<const WORD*>(bytes.data()), bytes.size() / sizeof(WORD)};
    }
    std::span<WORD> writable_indices() {
        auto& bytes = static_cast<testsupport::MemoryBuffer*>(m_surface.pIndexBuffer)->m_bytes;
        return {reinterpret_cast<WORD*>(bytes.data()), bytes.size() / sizeof(WORD)};
    }

    testsupport::RecordingDevice m_device;
    CXSurface m_surface;
    DWORD m_tick = 1000;
};
