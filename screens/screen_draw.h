// Drawing helpers shared by the front-end screens.
#pragma once

#include "engine/engine.h"

// Draws a mesh of side 1 scaled to width x height and centred at (x, y),
// world pixels; the caller sets the render mode, blending and colour. An
// empty mesh draws nothing.
void DrawMeshAt(OBMesh mesh, float width, float height, float x, float y);

// Draws a mesh of side 1 as a solid rectangle in the given multiply colour.
void DrawColouredRect(OBMesh mesh, float width, float height, float x, float y, float r, float g, float b,
                      float a);
