// The wave animation: a stepped clock and the four-sine height field over the grid.
#include "surface/surface.h"

#include <cmath>
#include <vector>

float g_fWaveTime = 1.0f;
DWORD g_dwNextWaveTick = 0;

namespace {

// Sine terms of one update, by row (u) and by column (v); kept to spare an allocation per frame. Only the
// first term is rounded to single precision before it is added; the others are added as they come.
std::vector<float> g_vRowWave;
std::vector<double> g_vRowRipple, g_vColWave, g_vColRipple;

}  // namespace

void CXSurface::Update() {
    if (!pVertexBuffer || !pIndexBuffer) return;

    const DWORD dwNow = GetTickCount();
    if (g_dwNextWaveTick < dwNow) {
        g_dwNextWaveTick = dwNow + 100;
        g_fWaveTime = g_fWaveTime + 0.06f;
    }
    const float t = g_fWaveTime;

    // Each term depends on the row (u) or on the column (v) alone: 2 x 121 + 2 x 41 sines, not 4 x 4961.
    g_vRowWave.resize(iCellsX + 1);
    g_vRowRipple.resize(iCellsX + 1);
    g_vColWave.resize(iCellsZ + 1);
    g_vColRipple.resize(iCellsZ + 1);
    for (int i = 0; i <= iCellsX; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(iCellsX);
        g_vRowWave[i] = static_cast<float>(std::sin(static_cast<double>(20.0f * u + t)));
        g_vRowRipple[i] = 0.2 * std::sin(static_cast<double>(50.0f * u + t + 1.0f));
    }
    for (int j = 0; j <= iCellsZ; ++j) {
        const float v = static_cast<float>(j) / static_cast<float>(iCellsZ);
        g_vColWave[j] = std::sin(static_cast<double>(20.0f * v + t));
        g_vColRipple[j] = 0.2 * std::sin(static_cast<double>(60.0f * v + t + 2.0f));
    }

    BYTE* pData = nullptr;
    if (FAILED(pVertexBuffer->Lock(0, dwNumVertices * sizeof(SurfaceVertex), &pData, 0)) || !pData) return;
    SurfaceVertex* pVertices = reinterpret_cast<SurfaceVertex*>(pData);
    for (int i = 0; i <= iCellsX; ++i) {
        for (int j = 0; j <= iCellsZ; ++j) {
            float fHeight = static_cast<float>(g_vRowWave[i] + g_vColWave[j]);
            fHeight = static_cast<float>(fHeight + g_vRowRipple[i]);
            fHeight = static_cast<float>(fHeight + g_vColRipple[j]);
            (pVertices++)->y = fHeight;
        }
    }
    pVertexBuffer->Unlock();

    ComputeNormals();
}
