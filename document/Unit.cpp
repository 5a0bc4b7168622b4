// Unit.cpp - unit construction, copies, palette edits, merged model and the
// layer list operations.
#include "document/Unit.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

std::shared_ptr<Model> floatingLayer;

void (*Unit::thumbnailDrawer)(Unit&, bool) = nullptr;

void Unit::updateThumbnail(bool force) {
    if (thumbnailDrawer) thumbnailDrawer(*this, force);
}

namespace {

// Releases the layers held by slots past the list's end, which erase and
// shrinking copies leave behind, so removed layers are freed.
void releaseTail(zq::Mem1<std::shared_ptr<Model>>& list) {
    for (int k = list.count(); k < list.capacity; ++k) list.data[k].reset();
}

// Whether the layer uses palette index i: its used-colour flag, or, for an
// index past the 512 flags (long palettes from files), a look at its voxels.
bool usedFlag(const Model& m, int i) {
    // Index -1 marks a voxel without a palette colour, so a negative index never counts as used.
    if (i < 0) return false;
    if (i < m.usedColors.count()) return m.usedColors.data[i];
    const int n = m.color.count();
    for (int k = 0; k < n; ++k)
        if (m.color.data[k] == i && m.state.data[k] >= 0) return true;
    return false;
}

// Indices past the flag list are dropped silently; usedFlag scans the voxels for those, so nothing
// has to be recorded.
void setUsedFlag(Model& m, int i, bool v) {
    if (i >= 0 && i < m.usedColors.count()) m.usedColors.data[i] = v;
}

// Renumbers a palette index in the voxel grid and in the mesh's per-vertex indices together, so
// the mesh still matches the voxels without being rebuilt. Vertex colours are left to the caller.
void replaceColor(Model& m, int from, int to) {
    const int n = m.color.count();
    for (int k = 0; k < n; ++k)
        if (m.color.data[k] == from) m.color.data[k] = short(to);
    VertexData& vd = *m.mesh;
    for (int k = 0; k < vd.paletteIndices.count(); ++k)
        if (vd.paletteIndices.data[k] == from) vd.paletteIndices.data[k] = short(to);
}

// Applies f to every layer reference of every bone.
template <class F>
void forEachBone(Skeleton& s, F f) {
    zq::Mem1<Bone*> all = s.bones();
    for (int b = 0; b < all.count(); ++b) f(*all.data[b]);
}

}  // namespace

zq::Mem1<zq::Material> initPalette() {
    zq::Mem1<zq::Material> p;
    p.reset(128);
    zq::Col3 c;
    // Zero saturation at 0.8 brightness is a light grey; the bytes are then divided by 255 because
    // palette entries hold 0..1 floats.
    zq::hsvToRgb(zq::Vec3(0.0, 0.0, 0.8), c);
    p.data[0].r = c.r / 255.0f;
    p.data[0].g = c.g / 255.0f;
    p.data[0].b = c.b / 255.0f;
    p.data[0].a = 1.0f;
    return p;
}

Unit::Unit() : palette(initPalette()) { init(); }

// Resets the layers, name, display flags and skeleton but leaves the palette, colour mix and
// reference image alone, which is why the constructor sets the palette itself.
void Unit::init() {
    layerIndex = 0;
    colorIndex = 0;
    layers.clear();
    std::shared_ptr<Model> first = std::make_shared<Model>();
    layers.append(&first, 1);
    // A single layer serves as its own merged model, as in rebuildMerged.
    merged = first;
    visible.clear();
    const bool on = true;
    // visible runs parallel to layers: entry i belongs to layer i, so whatever inserts, erases or
    // moves in one list must do the same in the other.
    visible.append(&on, 1);
    name = "model";
    dscl = 1.0f;
    edge = true;
    grid = false;
    skeleton.reset();
}

void Unit::copyFrom(const Unit& other, bool deep) {
    if (&other == this) return;
    layerIndex = other.layerIndex;
    colorIndex = other.colorIndex;
    palette = other.palette;
    colorMix.mode = other.colorMix.mode;
    colorMix.sources = other.colorMix.sources;
    colorMix.table = other.colorMix.table;
    colorMix.image = other.colorMix.image;
    visible = other.visible;
    layers = other.layers;
    releaseTail(layers);
    merged = other.merged;
    name = other.name;
    dscl = other.dscl;
    edge = other.edge;
    grid = other.grid;
    // The palette and the visibility flags must be copied before this block, because updateMesh
    // colours with this unit's palette and rebuildMerged reads its flags.
    if (deep) {
        for (int i = 0; i < layers.count(); ++i) {
            const Model& src = *other.layers.data[i];
            auto m = std::make_shared<Model>();
            m->copyGrids(src);
            m->usedColors = src.usedColors;
            m->name = src.name;
            m->transform = src.transform;
            m->updateMesh(palette);
            layers.data[i] = m;
        }
        // Until this call merged still points at the other unit's model.
        rebuildMerged();
    }
    refImage.pixels = other.refImage.pixels;
    refImage.texture = other.refImage.texture;
    refImage.offset[0] = other.refImage.offset[0];
    refImage.offset[1] = other.refImage.offset[1];
    for (int k = 0; k < 4; ++k) refImage.rect[k] = other.refImage.rect[k];
    refImage.scale = other.refImage.scale;
    refImage.alpha = other.refImage.alpha;
    skeleton.copy(other.skeleton);
}

zq::Col4 Unit::paletteRGBA(int i) const { return paletteColor(palette, i); }

zq::Col4 Unit::currentColorRGBA() const {
    if (colorIndex < 1024) return paletteRGBA(colorIndex);
    return paletteRGBA(colorMix.sources.count() > 0 ? colorMix.sources.data[0] : -1);
}

void Unit::setPaletteRGBA(int i, zq::Col4 c) {
    if (i < 0 || i >= palette.count()) return;
    zq::Material& m = palette.data[i];
    m.r = c.r / 255.0f;
    m.g = c.g / 255.0f;
    m.b = c.b / 255.0f;
    m.a = c.a / 255.0f;
}

void Unit::setPaletteEntry(int dst, int src, bool copy) {
    // The source colour is read into dst before a move turns src white; the other order would copy
    // white. For example, moving 5 onto 9 gives entry 9 the old colour of 5 and leaves 5 white.
    colorIndex = dst;
    setPaletteRGBA(dst, paletteRGBA(src));
    const bool moving = !copy && src >= 0;
    if (moving) setPaletteRGBA(src, {255, 255, 255, 255});
    const zq::Col4 dstColor = paletteRGBA(dst);
    for (int i = 0; i < layers.count(); ++i) {
        // Both flags are read before detachLayer, which replaces the slot's pointer and may free
        // the model that this reference names.
        const Model& before = *layers.data[i];
        const bool dstUsed = usedFlag(before, dst);
        const bool srcUsed = usedFlag(before, src);
        if (dstUsed || (moving && srcUsed)) detachLayer((signed char)i);
        Model& m = *layers.data[i];
        VertexData& vd = *m.mesh;
        // Vertices are found by their old index dst, so this must run before replaceColor turns
        // those indices into -1. The list is empty while the layer has no mesh.
        if (dstUsed && vd.colors.count() > 0) {
            for (int k = 0; k < vd.paletteIndices.count(); ++k)
                if (vd.paletteIndices.data[k] == dst) vd.colors.data[k] = dstColor;
        }
        if (dstUsed && src < 0) replaceColor(m, dst, -1);
        if (src >= 0) setUsedFlag(m, dst, srcUsed);
        // Voxels of src take the number dst. Their vertex colours need no change, since dst now
        // holds the colour src had.
        if (moving && srcUsed) {
            setUsedFlag(m, src, false);
            replaceColor(m, src, dst);
        }
        if (VertexData::glReady())
            vd.uploadColors();
        else
            vd.shadeColors();
    }
}

// Slot i of the result still stands for layer i: a hidden layer leaves a null pointer instead of
// closing the gap, so callers must test each entry. The mask needs one entry per layer.
zq::Mem1<std::shared_ptr<Model>> Unit::visibleLayers(const zq::Mem1<bool>& mask) const {
    zq::Mem1<std::shared_ptr<Model>> out(layers.count());
    for (int i = 0; i < layers.count(); ++i) {
        if (mask.data[i] == 1)
            out.data[i] = layers.data[i];
        else
            out.data[i].reset();
    }
    return out;
}

int Unit::soleMergedLayer() const {
    int sole = -1;
    for (int i = 0; i < layers.count(); ++i) {
        if (!visible.data[i]) continue;
        // A second visible layer settles the answer, so the search ends here.
        if (sole >= 0) return -1;
        sole = i;
    }
    return sole >= 0 && mergesAsItself(sole) ? sole : -1;
}

// A merged copy takes layer 0's extents and ignores the placement of its layers. A layer that is
// shifted, turned, scaled, flagged or of another size would therefore differ from its merged copy
// and cannot stand in for it. The comparisons are exact.
bool Unit::mergesAsItself(int i) const {
    const Model& m = *layers.data[i];
    const Model& first = *layers.data[0];
    const zq::Transform& t = m.transform;
    const bool placed = t.pos.x == 0 && t.pos.y == 0 && t.pos.z == 0 && t.rot.x == 0 && t.rot.y == 0 &&
                        t.rot.z == 0 && t.scale.x == 1 && t.scale.y == 1 && t.scale.z == 1 && !t.flags[0] &&
                        !t.flags[1] && !t.flags[2];
    const bool sameSize = m.size[0] == first.size[0] && m.size[1] == first.size[1] && m.size[2] == first.size[2];
    return placed && sameSize;
}

void Unit::rebuildMerged() {
    const int sole = soleMergedLayer();
    if (sole >= 0) {
        // merged and the layer are now one object. When detachLayer later swaps the slot, merged
        // keeps the earlier model until this method runs again.
        merged = layers.data[sole];
        return;
    }
    zq::Mem1<std::shared_ptr<Model>> list = layerList();
    auto m = std::make_shared<Model>();
    // The extents come from layer 0 even when it is hidden, so the list must not be empty. With no
    // layer visible the result is an empty model of that size.
    m->clear(list.data[0]->size);
    const int mx = m->size[0], my = m->size[1], mz = m->size[2];
    for (int i = 0; i < list.count(); ++i) {
        if (!visible.data[i]) continue;
        const Model& l = *list.data[i];
        // Merge over the overlap by coordinates, so a layer of other extents
        // never runs past the merged grid.
        const int ox = std::min(mx, l.size[0]), oy = std::min(my, l.size[1]), oz = std::min(mz, l.size[2]);
        for (int z = 0; z < oz; ++z)
            for (int y = 0; y < oy; ++y) {
                // Voxels are contiguous along x, so one start index per row is enough. Each grid
                // needs its own, as their strides can differ.
                const int dj = m->index(0, y, z), sj = l.index(0, y, z);
                for (int x = 0; x < ox; ++x) {
                    // A filled voxel is kept, so the lowest visible layer wins: where layers 0 and
                    // 1 are both filled, the colour of layer 0 stays.
                    if (m->state.data[dj + x] >= 1) continue;
                    m->state.data[dj + x] = l.state.data[sj + x];
                    m->color.data[dj + x] = l.color.data[sj + x];
                }
            }
    }
    merged = m;
    merged->updateMesh(palette);
}

zq::Mem1<std::shared_ptr<Model>> Unit::layerList() const {
    zq::Mem1<std::shared_ptr<Model>> out;
    out.append(layers);
    return out;
}

UnitBox getModelBox(const Model& m) {
    // The inverted start box lets the first corner replace both limits.
    UnitBox box{zq::Vec3(FLT_MAX, FLT_MAX, FLT_MAX), zq::Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    const zq::Mat M = m.getMat();
    for (int c = 0; c < 8; ++c) {
        // Voxel centres sit on whole coordinates, so 16 voxels span -0.5 to 15.5. The three bits
        // of c pick the corner: c = 5 takes the far side in x and z and the near side in y.
        const double p[3] = {(c & 1) ? m.size[0] - 0.5 : -0.5, (c & 2) ? m.size[1] - 0.5 : -0.5,
                             (c & 4) ? m.size[2] - 0.5 : -0.5};
        float q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = float(double(M(r, 0)) * p[0] + double(M(r, 1)) * p[1] + double(M(r, 2)) * p[2] + M(r, 3));
        box.min = zq::Vec3(std::min(box.min.x, q[0]), std::min(box.min.y, q[1]), std::min(box.min.z, q[2]));
        box.max = zq::Vec3(std::max(box.max.x, q[0]), std::max(box.max.y, q[1]), std::max(box.max.z, q[2]));
    }
    return box;
}

UnitBox getUnitBox(const Unit& unit) {
    UnitBox box{zq::Vec3(FLT_MAX, FLT_MAX, FLT_MAX), zq::Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    // Hidden layers count too. With no layers the box stays inverted, its min above its max.
    for (int i = 0; i < unit.layers.count(); ++i) {
        const Model& m = (floatingLayer && i == unit.layerIndex) ? *floatingLayer : *unit.layers.data[i];
        const UnitBox b = getModelBox(m);
        box.min = zq::Vec3(std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z));
        box.max = zq::Vec3(std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z));
    }
    return box;
}

std::shared_ptr<Model> Unit::layer(int i) const { return layers.data[i < 0 ? layerIndex : i]; }

std::shared_ptr<Model> Unit::currentLayer() const { return layers.data[layerIndex]; }

std::shared_ptr<Model> Unit::currentModel() const { return floatingLayer ? floatingLayer : currentLayer(); }

// Rebuilds this layer's mesh only; a separate merged model changes with the next rebuildMerged.
void Unit::updateCurrentLayer() { currentLayer()->updateMesh(palette); }

// Sets the flag alone; merged follows when rebuildMerged is called.
void Unit::setLayerVisible(int i, bool v) { visible.data[i] = v; }

bool Unit::isLayerVisible(int i) const { return visible.data[i]; }

void Unit::addLayer(int pos) {
    const int count = layers.count();
    if (count >= kMaxLayers) return;
    // The current layer is fetched before layerIndex changes, as the new layer takes its size and
    // placement. It is null when removeLayer has just emptied the list.
    std::shared_ptr<Model> source = count > 0 ? layers.data[layerIndex] : nullptr;
    // Negative positions count from the end: with 3 layers, -1 gives 3, an append, and -2 gives 2.
    // Positions past the end also append.
    const int p = std::clamp(pos >= 0 ? pos : pos + count + 1, 0, count);
    std::shared_ptr<Model> fresh = std::make_shared<Model>();
    layers.insert(p, fresh);
    visible.insert(p, true);
    layerIndex = p;
    fresh->clear(source ? source->size : nullptr);
    if (source) fresh->transform = source->transform;
    char text[32];
    // The number is the layer count after the insert, so names can repeat once layers have been
    // removed.
    std::snprintf(text, sizeof text, "layer %02d", layers.count());
    fresh->name = text;
    std::printf("add %d\n", pos);
    if (pos >= 0) {
        forEachBone(skeleton, [&](Bone& b) {
            // Layers from p on moved up one slot, and references follow: after an insert at 1,
            // reference 2 becomes 3 and 0 stays.
            for (int k = 0; k < b.refs.count(); ++k)
                if (b.refs.data[k] >= p) ++b.refs.data[k];
        });
    }
}

void Unit::removeLayer(int pos) {
    layers.erase(pos);
    releaseTail(layers);
    visible.erase(pos);
    // The layer that slid into the gap becomes current, or the new last one when the end was
    // removed: removing 2 of 3 layers' indices 0 to 2 selects 1.
    layerIndex = std::max(0, std::min(pos, layers.count() - 1));
    // References to the removed layer go; later ones follow their layers down.
    // This also keeps the binding of the last remaining layer.
    forEachBone(skeleton, [&](Bone& b) {
        for (int k = 0; k < b.refs.count();) {
            if (b.refs.data[k] == pos) {
                // k stays put after a removal, because the next reference slides into its slot.
                b.removeLayerRef(k);
                continue;
            }
            if (b.refs.data[k] > pos) --b.refs.data[k];
            ++k;
        }
    });
    // A unit keeps at least one layer, which currentLayer and rebuildMerged rely on.
    if (layers.count() == 0) addLayer(-1);
}

// target names the gap before a layer in the old order. With A B C D, moving 0 to 3 gives B C A D,
// and moving 3 to 1 gives A D B C. Equal arguments only make the layer current.
void Unit::moveLayer(int target, int source) {
    std::shared_ptr<Model> held = layers.data[source];
    const bool heldVisible = visible.data[source];
    int b;
    if (source < target) {
        b = target - 1;
        for (int k = source; k < b; ++k) {
            layers.data[k] = layers.data[k + 1];
            visible.data[k] = visible.data[k + 1];
        }
    } else {
        b = std::max(target, 0);
        for (int k = source; k > b; --k) {
            layers.data[k] = layers.data[k - 1];
            visible.data[k] = visible.data[k - 1];
        }
    }
    layers.data[b] = held;
    visible.data[b] = heldVisible;
    layerIndex = b;
    std::printf("s %d , t %d\n", source, target);
    forEachBone(skeleton, [&](Bone& bone) {
        for (int k = 0; k < bone.refs.count(); ++k) {
            int& r = bone.refs.data[k];
            // References repeat the shift of the layers: for source 0 and target 3, 0 becomes 2, 1
            // becomes 0, 2 becomes 1, and 3 stays.
            if (source < target) {
                if (r == source)
                    r = target - 1;
                else if (r > source && r < target)
                    --r;
            } else {
                if (r == source)
                    r = target;
                else if (r >= target && r < source)
                    ++r;
            }
        }
    });
}

// The returned pointer leads into the layer list's own storage, so it should not be kept across an
// insert, erase or move.
std::shared_ptr<Model>* Unit::detachLayer(signed char i) {
    const Model& old = *layers.data[i];
    layers.data[i] = std::make_shared<Model>(old, old.mesh);
    return &layers.data[i];
}

// The slot receives a new model filled from src, not src itself; src must not be null.
std::shared_ptr<Model>* Unit::replaceModel(signed char i, std::shared_ptr<Model> src) {
    auto m = std::make_shared<Model>();
    m->copyFrom(*src);
    layers.data[i] = m;
    return &layers.data[i];
}
