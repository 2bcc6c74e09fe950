// The water surface: a 121 x 41 vertex grid in device buffers, its waves, normals, texture and drawing.
#pragma once

#include <d3d8.h>
#include <d3dx8.h>

typedef D3DXVECTOR3 Vector3;
typedef D3DXMATRIX Matrix4;

#define MAX_TOUCH_VERTICES 10000

struct SurfaceVertex {
    float x, y, z;
    float nx, ny, nz;
    float tu, tv;
};

class CXSurface {
public:
    CXSurface();
    ~CXSurface();

    bool Create(IDirect3DDevice8** ppDevice);
    bool BuildIndexList();
    bool BuildVertexGrid();
    void ReleaseResources();

    void Update();
    void ComputeNormals();

    void SetTexture(const char* szFile);
    void Render();

    IDirect3DDevice8* pDevice;
    IDirect3DVertexBuffer8* pVertexBuffer;
    IDirect3DIndexBuffer8* pIndexBuffer;
    IDirect3DTexture8* pTexture;
    DWORD dwNumVertices;
    DWORD dwNumFaces;
    int iCellsX;
    int iCellsZ;
    DWORD dwFVF;
};

// The grid's triangle list: for each cell, i = 0 ... iCellsX - 1 outer and j = 0 ... iCellsZ - 1 inner,
// with corner s = i R + j and R = iCellsZ + 1, the triangles (s, s + R + 1, s + 1) and (s, s + R, s + R + 1).
void WriteGridIndices(WORD* pIndices, int iCellsX, int iCellsZ);

// The wave clock, shared by the one surface and kept for the whole process.
extern float g_fWaveTime;
extern DWORD g_dwNextWaveTick;

// Fill mode of the next draw; the space bar inverts it once for every frame it is down.
extern bool g_bWireframe;

extern CXSurface g_Surface;
