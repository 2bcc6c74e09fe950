// The Direct3D object and the windowed device the program draws with.
#pragma once

#include <d3d8.h>

extern IDirect3D8* g_pD3D;
extern IDirect3DDevice8* g_pd3dDevice;

bool InitD3D(HWND hWnd);
void Cleanup();
