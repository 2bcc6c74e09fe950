// Vertex normals: the plain mean of the (unnormalised) normals of the triangles that use each vertex.
#include "surface/surface.h"

#include <algorithm>

namespace {

// Sums by vertex, one array per component: accumulating here instead of in the 32-byte vertex records
// keeps the hot loop in cache and lets the divisions run packed. Each vertex still adds its triangles'
// normals in triangle order, so the sums are those of a direct accumulation, bit for bit.
float g_fSumX[MAX_TOUCH_VERTICES], g_fSumY[MAX_TOUCH_VERTICES], g_fSumZ[MAX_TOUCH_VERTICES];

}  // namespace

void CXSurface::ComputeNormals() {
    if (!pVertexBuffer || !pIndexBuffer || dwNumVertices > MAX_TOUCH_VERTICES) return;

    int iPolysTouchVertex[MAX_TOUCH_VERTICES] = {};

    BYTE* pIndexData = nullptr;
    if (FAILED(pIndexBuffer->Lock(0, dwNumFaces * 3 * sizeof(WORD), &pIndexData, 0)) || !pIndexData) return;
    BYTE* pVertexData = nullptr;
    if (FAILED(pVertexBuffer->Lock(0, dwNumVertices * sizeof(SurfaceVertex), &pVertexData, 0)) || !pVertexData) {
        pIndexBuffer->Unlock();
        return;
    }
    const WORD* pIndices = reinterpret_cast<const WORD*>(pIndexData);
    SurfaceVertex* pVertices = reinterpret_cast<SurfaceVertex*>(pVertexData);

    for (DWORD k = 0; k < dwNumVertices; ++k) g_fSumX[k] = g_fSumY[k] = g_fSumZ[k] = 0.0f;

    for (DWORD f = 0; f < dwNumFaces; ++f) {
        const WORD i0 = *pIndices++;
        const WORD i1 = *pIndices++;
        const WORD i2 = *pIndices++;
        // Indices come from our own list, but the buffer is writable: never count past the table.
        if (i0 >= dwNumVertices || i1 >= dwNumVertices || i2 >= dwNumVertices) continue;

        const Vector3 p0(pVertices[i0].x, pVertices[i0].y, pVertices[i0].z);
        const Vector3 v1 = Vector3(pVertices[i1].x, pVertices[i1].y, pVertices[i1].z) - p0;
        const Vector3 v2 = Vector3(pVertices[i2].x, pVertices[i2].y, pVertices[i2].z) - p0;
        Vector3 vNormal;
        D3DXVec3Cross(&vNormal, &v2, &v1);

        ++iPolysTouchVertex[i0];
        ++iPolysTouchVertex[i1];
        ++iPolysTouchVertex[i2];
        g_fSumX[i0] += vNormal.x; g_fSumY[i0] += vNormal.y; g_fSumZ[i0] += vNormal.z;
        g_fSumX[i1] += vNormal.x; g_fSumY[i1] += vNormal.y; g_fSumZ[i1] += vNormal.z;
        g_fSumX[i2] += vNormal.x; g_fSumY[i2] += vNormal.y; g_fSumZ[i2] += vNormal.z;
    }

    for (DWORD k = 0; k < dwNumVertices; ++k) {
        // A vertex that no triangle uses keeps (0, 0, 0). Written without a branch, so the loop runs packed.
        const float fCount = static_cast<float>(std::max(iPolysTouchVertex[k], 1));
        g_fSumX[k] /= fCount;
        g_fSumY[k] /= fCount;
        g_fSumZ[k] /= fCount;
    }
    for (DWORD k = 0; k < dwNumVertices; ++k) {
        pVertices[k].nx = g_fSumX[k];
        pVertices[k].ny = g_fSumY[k];
        pVertices[k].nz = g_fSumZ[k];
    }

    pVertexBuffer->Unlock();
    pIndexBuffer->Unlock();
}
