// The frame driver and the scene hooks that connect the frame to the surface.
#pragma once

bool InitScene();
void ReleaseScene();
void UpdateScene();
void RenderScene();

void RenderFrame();
