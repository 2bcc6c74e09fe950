// The scene hooks: the only place where the application touches the surface.
#include "app/app.h"

#include "device/device.h"
#include "surface/surface.h"

CXSurface g_Surface;

bool InitScene() {
    const bool bCreated = g_Surface.Create(&g_pd3dDevice);
    // Throws when the texture cannot be loaded; the caller decides what that means.
    g_Surface.SetTexture("simplewater.jpg");
    return bCreated;
}

void ReleaseScene() { g_Surface.ReleaseResources(); }

void UpdateScene() { g_Surface.Update(); }

void RenderScene() { g_Surface.Render(); }
