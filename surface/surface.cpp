// The surface mesh: the grid's vertex and index buffers, their creation and release.
#include "surface/surface.h"

namespace {

// Writes the buffer through a lock and unlocks it; false when the buffer cannot be locked.
template <typename Buffer, typename Fill>
bool FillBuffer(Buffer* pBuffer, UINT uLength, Fill fill) {
    BYTE* pData = nullptr;
    if (FAILED(pBuffer->Lock(0, uLength, &pData, 0)) || !pData) return false;
    fill(pData);
    pBuffer->Unlock();
    return true;
}

}  // namespace

CXSurface::CXSurface()
    : pDevice(nullptr), pVertexBuffer(nullptr), pIndexBuffer(nullptr), pTexture(nullptr),
      dwNumVertices(0), dwNumFaces(0), iCellsX(0), iCellsZ(0), dwFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1) {}

// Resources go only through ReleaseResources: the device may already be gone at process exit.
CXSurface::~CXSurface() {}

bool CXSurface::Create(IDirect3DDevice8** ppDevice) {
    if (!ppDevice) return false;

    // Buffers of an earlier Create belong to the device they were made on.
    if (pVertexBuffer) { pVertexBuffer->Release(); pVertexBuffer = nullptr; }
    if (pIndexBuffer) { pIndexBuffer->Release(); pIndexBuffer = nullptr; }

    // With no device the surface keeps none either, so that nothing is called through a stale one.
    pDevice = *ppDevice;
    if (!pDevice) return false;

    iCellsX = 120;
    iCellsZ = 40;
    dwNumFaces = iCellsX * iCellsZ * 2;
    dwNumVertices = (iCellsX + 1) * (iCellsZ + 1);

    // ComputeNormals counts triangles per vertex in a table of fixed size.
    if (dwNumVertices > MAX_TOUCH_VERTICES) return false;

    if (BuildIndexList() && BuildVertexGrid()) return true;

    if (pVertexBuffer) { pVertexBuffer->Release(); pVertexBuffer = nullptr; }
    if (pIndexBuffer) { pIndexBuffer->Release(); pIndexBuffer = nullptr; }
    return false;
}

void WriteGridIndices(WORD* pIndices, int iCellsX, int iCellsZ) {
    const int R = iCellsZ + 1;
    for (int i = 0; i < iCellsX; ++i) {
        for (int j = 0; j < iCellsZ; ++j) {
            const WORD s = static_cast<WORD>(i * R + j);
            *pIndices++ = s;
            *pIndices++ = static_cast<WORD>(s + R + 1);
            *pIndices++ = static_cast<WORD>(s + 1);
            *pIndices++ = s;
            *pIndices++ = static_cast<WORD>(s + R);
            *pIndices++ = static_cast<WORD>(s + R + 1);
        }
    }
}

bool CXSurface::BuildIndexList() {
    const UINT uLength = dwNumFaces * 3 * sizeof(WORD);
    if (FAILED(pDevice->CreateIndexBuffer(uLength, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                          &pIndexBuffer)) || !pIndexBuffer)
        return false;

    return FillBuffer(pIndexBuffer, uLength,
                      [this](BYTE* pData) { WriteGridIndices(reinterpret_cast<WORD*>(pData), iCellsX, iCellsZ); });
}

bool CXSurface::BuildVertexGrid() {
    const UINT uLength = dwNumVertices * sizeof(SurfaceVertex);
    if (FAILED(pDevice->CreateVertexBuffer(uLength, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pVertexBuffer)) ||
        !pVertexBuffer)
        return false;

    return FillBuffer(pVertexBuffer, uLength, [this](BYTE* pData) {
        SurfaceVertex* pVertices = reinterpret_cast<SurfaceVertex*>(pData);
        for (int i = 0; i <= iCellsX; ++i) {
            for (int j = 0; j <= iCellsZ; ++j) {
                const float u = static_cast<float>(i) / static_cast<float>(iCellsX);
                const float v = static_cast<float>(j) / static_cast<float>(iCellsZ);
                SurfaceVertex& vertex = *pVertices++;
                vertex.x = (30.0f - (-30.0f)) * u + (-30.0f);
                vertex.y = 0.0f;
                vertex.z = (10.0f - (-10.0f)) * v + (-10.0f);
                vertex.nx = 0.0f;
                vertex.ny = 1.0f;
                vertex.nz = 0.0f;
                vertex.tu = u;
                vertex.tv = v;
            }
        }
    });
}

void CXSurface::ReleaseResources() {
    if (pVertexBuffer) { pVertexBuffer->Release(); pVertexBuffer = nullptr; }
    if (pIndexBuffer) { pIndexBuffer->Release(); pIndexBuffer = nullptr; }
    if (pTexture) { pTexture->Release(); pTexture = nullptr; }
}
