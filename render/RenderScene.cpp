/*
 * Fills the tracer's scene from document meshes. Both builders clear the BVH, add each mesh with
 * per-triangle materials and its instance matrices, and build once at the end. Unit mode refreshes
 * the merged model first, whereas stage mode takes the merged models as they stand.
 */
#include "render/RenderScene.h"

#include "document/Layout.h"

int unitGroundHeight(const Unit& unit) {
    if (unit.layers.count() == 0 || !unit.layers.data[0]) return 0;
    return int(-double(unit.layers.data[0]->size[1]) * 0.5);
}

zq::Mem1<zq::Material> renderMaterials(const VertexData& mesh, const zq::Mem1<zq::Material>& palette) {
    static const zq::Material white{1, 1, 1, 1, {0, 0, 0, 0, 0}};
    const int n = mesh.triangles.count();
    zq::Mem1<zq::Material> out(n);
    const int entries = palette.count();
    for (int i = 0; i < n; ++i) {
        const int v = 3 * i;
        // Colour indices are stored per vertex and three vertices make a triangle, so triangle 2
        // reads index 6. A mesh with too few indices falls back to entry 0.
        int k = v < mesh.paletteIndices.count() ? mesh.paletteIndices.data[v] : 0;
        if (k < 0) k = 0;
        out.data[i] = k < entries ? palette.data[k] : white;
    }
    return out;
}

zq::Mat layoutInstanceMatrix(const Layout& layout, const Model& merged) {
    return zq::mulMat(layoutPlacement(liftedTransform(layout, LayoutLift::Exact)), merged.getPoseMat());
}

void buildUnitScene(zq::BVH& bvh, Unit& unit) {
    bvh.clear();
    unit.rebuildMerged();
    if (unit.merged && unit.merged->mesh) {
        const VertexData& mesh = *unit.merged->mesh;
        zq::Mem1<zq::Mat> pose;
        const zq::Mat identity = zq::eyeMat(4, 4);
        pose.append(&identity, 1);
        bvh.add(mesh.triangles, renderMaterials(mesh, unit.palette), pose);
    }
    // Without a merged mesh the build still runs, on a cleared scene, so the previous unit does
    // not linger.
    bvh.build();
}

void buildStageScene(zq::BVH& bvh, const Stage& stage) {
    bvh.clear();
    for (int u = 0; u < stage.units.count(); ++u) {
        const std::shared_ptr<Unit>& unit = stage.units.data[u];
        if (!unit || !unit->merged || !unit->merged->mesh) continue;
        const Model& merged = *unit->merged;
        const VertexData& mesh = *merged.mesh;
        if (mesh.triangles.count() == 0) continue;
        zq::Mem1<zq::Mat> poses;
        for (int i = 0; i < stage.layouts.count(); ++i) {
            const Layout& layout = stage.layouts.data[i];
            // Layouts refer to units by shared pointer, so identity decides here, not equal
            // content.
            if (layout.unit != unit) continue;
            const zq::Mat m = layoutInstanceMatrix(layout, merged);
            poses.append(&m, 1);
        }
        bvh.add(mesh.triangles, renderMaterials(mesh, unit->palette), poses);
    }
    bvh.build();
}
