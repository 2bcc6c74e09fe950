// Vertex normals: the plain mean of the (unnormalised) normals of the triangles that use each vertex.
#include "surface/surface.h"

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

    for (DWORD k = 0; k < dwNumVertices; ++k) {
        pVertices[k].nx = 0.0f;
        pVertices[k].ny = 0.0f;
        pVertices[k].nz = 0.0f;
    }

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

        const WORD aCorners[3] = {i0, i1, i2};
        for (const WORD index : aCorners) {
            ++iPolysTouchVertex[index];
            pVertices[index].nx += vNormal.x;
            pVertices[index].ny += vNormal.y;
            pVertices[index].nz += vNormal.z;
        }
    }

    for (DWORD k = 0; k < dwNumVertices; ++k) {
        if (iPolysTouchVertex[k] < 1) continue;
        const float fCount = static_cast<float>(iPolysTouchVertex[k]);
        pVertices[k].nx /= fCount;
        pVertices[k].ny /= fCount;
        pVertices[k].nz /= fCount;
    }

    pVertexBuffer->Unlock();
    pIndexBuffer->Unlock();
}
