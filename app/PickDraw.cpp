/*
 * Draws triangle meshes in flat colours that can be read back as identifiers. One path colours the
 * current layer per vertex and the other visible layers white; the other path gives a whole unit a
 * single colour. Both multiply the view and then each layer's pose onto the model-view matrix the
 * caller has loaded, and pop the matrix and the enables afterwards. Polygon mode, offset values
 * and depth mask stay as set.
 */
#include "app/PickDraw.h"

#include <GL/glew.h>

#include "app/SceneDraw.h"
#include "app/StageDraw.h"
#include "document/Model.h"
#include "document/Unit.h"
#include "document/VertexData.h"

zq::Col3 pickColor(int id) {
    return {(unsigned char)(id % 256), (unsigned char)((id / 256) % 256), (unsigned char)((id / 65536) % 256)};
}

int pickIdFromColor(const unsigned char rgb[3]) {
    // Undoes pickColor: 70000 is stored as (112, 17, 1) and comes back as 112 + 17 * 256 + 65536.
    // Identifier 0xFFFFFF can't be used, as it reads back as nothing.
    const int id = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    return id == 0xFFFFFF ? -1 : id;
}

namespace {

bool drawable(const std::shared_ptr<VertexData>& mesh) {
    return mesh && mesh->triangleCount() > 0 && mesh->triangleBuffer != 0;
}

void bindPositions(const VertexData& mesh) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.triangleBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    // glVertexPointer has already recorded the buffer, so unbinding here doesn't detach it from
    // the array.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

void drawModelFill(const std::shared_ptr<VertexData>& mesh, bool idColours) {
    if (!drawable(mesh)) return;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the faces back a little in depth, so geometry drawn without the offset on the same
    // surface wins the depth test.
    glPolygonOffset(2, 2);
    bindPositions(*mesh);
    if (idColours && mesh->idBuffer) {
        glEnableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->idBuffer);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        // A mesh without an id buffer comes here too, so even the current layer then reads back as
        // nothing.
        glColor4ub(255, 255, 255, 255);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3 * mesh->triangleCount());
    // Client arrays aren't covered by GL_ENABLE_BIT, so the callers' glPopAttrib would leave them
    // on.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void drawUnitModels(const zq::Pose& view, const Unit& unit) {
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    multGLMatrix(zq::poseMat(view, 3, 4));
    for (int i = 0; i < unit.layers.count(); ++i) {
        if (!unit.isLayerVisible(i) || !unit.layers.data[i]) continue;
        const Model& layer = *unit.layers.data[i];
        glPushMatrix();
        multGLMatrix(layer.getPoseMat());
        drawModelFill(layer.mesh, i == unit.layerIndex);
        glPopMatrix();
    }
    glPopMatrix();
    glPopAttrib();
}

int drawPickModel(const std::shared_ptr<VertexData>& mesh, int id) {
    if (!drawable(mesh)) return id;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(2, 2);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    bindPositions(*mesh);
    const zq::Col3 c = pickColor(id);
    glColor3ub(c.r, c.g, c.b);
    glDrawArrays(GL_TRIANGLES, 0, 3 * mesh->triangleCount());
    glDisableClientState(GL_VERTEX_ARRAY);
    return id;
}

int drawPickUnit(const ViewPose& view, const Unit& unit, const zq::Transform& t, int id) {
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    multGLMatrix(layoutMatrix(view, t));
    for (int i = 0; i < unit.layers.count(); ++i) {
        if (!unit.layers.data[i]) continue;
        glPushMatrix();
        multGLMatrix(unit.layers.data[i]->getPoseMat());
        drawPickModel(unit.layers.data[i]->mesh, id);
        glPopMatrix();
    }
    glPopMatrix();
    glPopAttrib();
    return id;
}

int drawStagePick(const ViewPose& view, const Stage& stage, int firstId) {
    int id = firstId;
    for (int l = 0; l < stage.layouts.count(); ++l) {
        const Layout& layout = stage.layouts.data[l];
        if (layout.unit) drawPickUnit(view, *layout.unit, liftedTransform(layout, LayoutLift::Whole), id);
        // Advances even for a layout without a unit, so id - firstId stays the list index. With
        // firstId 5 and three layouts, the second one empty, 5 and 7 are drawn and 8 is returned.
        ++id;
    }
    return id;
}
