/*
 * Draws the layouts of a stage with fixed-function OpenGL: lit units, edge and grid lines, wire
 * boxes and an offscreen picture. layoutMatrix turns a layout's transform into a model-view matrix
 * and the other drawing builds on it. The lit pass groups layouts by unit, so a mesh's buffers are
 * set up once and drawn under one matrix per layout. Edges and boxes go layout by layout, the
 * stage function lifting each transform for the single-layout one. The eye light is placed under
 * the identity that loadProjection leaves, so that call comes first.
 */
#include "app/StageDraw.h"

#include <GL/glew.h>

#include <cmath>
#include <map>

#include "app/CoreView.h"
#include "app/SceneDraw.h"
#include "document/Model.h"
#include "document/Unit.h"
#include "document/VertexData.h"

RenderData::RenderData() : mesh(nullptr), matrices(0), scales(0) {}

// A point is scaled first, then turned and moved by t, then by the view. With an unrotated view at
// (0, 0, 100) and t at (5, 0, 0), the unit's origin lands at (5, 0, 100).
zq::Mat layoutMatrix(const ViewPose& view, const zq::Transform& t) {
    const zq::Pose tp = t.getPose();
    zq::Pose p;
    p.rot = zq::mulQuat(view.rot, tp.rot);
    p.pos = zq::addVec(zq::rotVec(view.rot, tp.pos), view.pos);
    return zq::mulPoseMat(p, layoutScaleMatrix(t));
}

namespace {

// Leaves out the attenuation, which depends on scale and is set for each layout in the drawing
// loop. Must run before a layout matrix is loaded, or the light would leave the eye.
void enableEyeLightBase() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {0, 0, 0, 1};
    const GLfloat grey[4] = {0.4f, 0.4f, 0.4f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
}

}  // namespace

void drawStageLit(const ViewPose& view, const Stage& stage, float alpha) {
    if (stage.layouts.count() == 0) return;
    // Gather: one record per unit, keyed by its merged model.
    std::map<const Model*, int> recordOf;
    zq::Mem1<RenderData> records;
    for (int n = 0; n < stage.units.count(); ++n) {
        const std::shared_ptr<Unit>& u = stage.units.data[n];
        RenderData r;
        if (u && u->merged) {
            recordOf[u->merged.get()] = n;
            r.mesh = u->merged->mesh.get();
        }
        // Appended for an empty unit too, so that a record's index equals its unit's and recordOf
        // can store n. Should two units share a merged model, the later takes the layouts and the
        // earlier record, left without matrices, is skipped.
        records.append(&r, 1);
    }
    // Place: the matrices are all computed before any drawing.
    for (int l = 0; l < stage.layouts.count(); ++l) {
        const Layout& layout = stage.layouts.data[l];
        if (!layout.unit || !layout.unit->merged) continue;
        const auto it = recordOf.find(layout.unit->merged.get());
        // A layout whose unit is not in the stage's list has no record and is not drawn.
        if (it == recordOf.end()) continue;
        const Model& merged = *layout.unit->merged;
        const zq::Transform t = liftedTransform(layout, LayoutLift::Exact);
        const zq::Mat m = zq::mulMat(layoutMatrix(view, t), merged.getPoseMat());
        RenderData& r = records.data[it->second];
        r.matrices.append(&m, 1);
        // Both X scales act on the mesh, so the light follows their product: 2 and 0.5 give 1 and
        // leave it unchanged.
        const float k = t.scale.x * merged.transform.scale.x;
        r.scales.append(&k, 1);
    }
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    // GL_ENABLE_BIT does not cover the depth mask, so it stays on after the pop.
    glDepthMask(GL_TRUE);
    enableEyeLightBase();
    for (int i = 0; i < records.count(); ++i) {
        const RenderData& r = records.data[i];
        if (!r.mesh || r.matrices.count() == 0 || r.mesh->triangleCount() == 0 || !r.mesh->triangleBuffer) continue;
        glPolygonMode(GL_FRONT, GL_FILL);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Twice the offset of setFaceOffset; the unshifted edge lines still come out in front.
        glPolygonOffset(2, 2);
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
        if (alpha < 1) {
            // Stays off for the remaining records as well, until glPopAttrib restores it.
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendColor(1, 1, 1, 0.2f);
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, r.mesh->triangleBuffer);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, r.mesh->colorBuffer);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, r.mesh->normalBuffer);
        glNormalPointer(GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (int l = 0; l < r.matrices.count(); ++l) {
            // GL keeps the light's position in eye coordinates, so replacing the model-view for
            // each layout does not move it. Only the attenuation has to follow the scale.
            glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f / r.scales.data[l]);
            loadGLMatrix(r.matrices.data[l]);
            glDrawArrays(GL_TRIANGLES, 0, 3 * r.mesh->triangleCount());
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    glPopMatrix();
    glPopAttrib();
}

// Arrives at the same kind of matrix and attenuation as drawStageLit, but multiplies them step by
// step onto the current model-view. The light's position is set before the first multiplication,
// or it would move with the layout.
void drawLayoutUnit(const ViewPose& view, const Unit& unit, const zq::Transform& t, float alpha) {
    if (!unit.merged) return;
    const Model& merged = *unit.merged;
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat position[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    multGLMatrix(layoutMatrix(view, t));
    glPushMatrix();
    const GLfloat grey[4] = {0.4f, 0.4f, 0.4f, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, grey);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f / (merged.transform.scale.x * t.scale.x));
    multGLMatrix(merged.getPoseMat());
    drawVertexData(merged.mesh, alpha);
    glPopMatrix();
    glPopMatrix();
    glPopAttrib();
}

// The lines come from the visible layers' own meshes and not from the merged model, so each
// layer's matrix is multiplied in under the layout's and popped before the next.
void drawLayoutEdges(const ViewPose& view, const Unit& unit, const zq::Transform& t) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    multGLMatrix(layoutMatrix(view, t));
    for (int i = 0; i < unit.layers.count(); ++i) {
        if (!unit.isLayerVisible(i) || !unit.layers.data[i]) continue;
        const Model& layer = *unit.layers.data[i];
        glPushMatrix();
        multGLMatrix(layer.getPoseMat());
        drawModelLines(layer.mesh, unit.edge, unit.grid);
        glPopMatrix();
    }
    glPopMatrix();
}

void drawStageEdges(const ViewPose& view, const Stage& stage) {
    for (int l = 0; l < stage.layouts.count(); ++l) {
        const Layout& layout = stage.layouts.data[l];
        if (layout.unit) drawLayoutEdges(view, *layout.unit, liftedTransform(layout, LayoutLift::Exact));
    }
}

void drawLayoutBox(const ViewPose& view, const Unit& unit, const zq::Transform& t, bool dashed) {
    const UnitBox box = getUnitBox(unit);
    beginSeeThrough();
    if (dashed) {
        glEnable(GL_LINE_STIPPLE);
        // Each bit stands for one pixel, lowest bit first, so the line alternates four pixels off
        // and four on. The saved enables in endSeeThrough switch the stipple off again.
        glLineStipple(1, 0xF0F0);
        glLineWidth(getLineScale());
        glColor4ub(100, 100, 100, 200);
    } else {
        glLineWidth(1.5f * getLineScale());
        glColor4ub(150, 150, 200, 255);
    }
    loadGLMatrix(layoutMatrix(view, t));
    drawBox(box, false);
    endSeeThrough();
}

void drawStageLayoutBoxes(const ViewPose& view, const Stage& stage, bool dashed) {
    for (int l = 0; l < stage.layouts.count(); ++l) {
        const Layout& layout = stage.layouts.data[l];
        if (layout.unit) drawLayoutBox(view, *layout.unit, liftedTransform(layout, LayoutLift::Exact), dashed);
    }
}

// A stage without layouts is still cleared, so the preview becomes plain background, whereas
// drawModelsOffscreen leaves its target untouched for an empty list.
void drawStageOffscreen(zq::FrameBuffer& target, const ViewPose& view, const Stage& stage) {
    if (target.width == 0 || target.height == 0) return;
    const int size[2] = {target.width, target.height};
    const zq::CamParam cam = makeViewCamParam(view, size);
    const float offset[2] = {0, 0};
    target.bind();
    loadProjection(cam, offset, 1, 1, 10000);
    glClearColor(0.99f, 0.99f, 0.99f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawStageLit(view, stage, 1);
    target.unbind();
    target.bind();
    loadProjection(cam, offset, 1, 1, 10000);
    target.unbind();
    target.resolve();
}
