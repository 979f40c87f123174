/*
 * Drawing helpers that place a unit mesh on screen: DrawMeshAt builds a scale-then-move transform
 * and draws it, and DrawColouredRect sets the multiply colour first.
 */
#include "screens/screen_draw.h"

void DrawMeshAt(OBMesh mesh, float width, float height, float x, float y) {
    if (!mesh) {
        return;
    }
    OBMtx33 scale;
    OBMtx33 translate;
    OBMtx33 transform;
    OBMtx33Scale(&scale, width, height);
    OBMtx33Trans(&translate, x, y);
    // The product is translate times scale, so the mesh is sized about its own centre and then
    // moved to (x, y).
    OBMtx33Concat(&transform, &translate, &scale);
    OBGfxSetTransform(transform);
    OBGfxMeshDraw(mesh, 3);
}

void DrawColouredRect(OBMesh mesh, float width, float height, float x, float y, float r, float g, float b,
                      float a) {
    OBGfxSetColorToMultiply(r, g, b, a);
    DrawMeshAt(mesh, width, height, x, y);
}
