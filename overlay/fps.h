// The frame-rate counter and the three-line help text over the surface.
#pragma once

#include <windows.h>

extern int g_iFPS;
extern int g_iFrameCount;
extern DWORD g_dwNextFPSTick;

void DrawFPS();
