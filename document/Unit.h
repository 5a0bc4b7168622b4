// Unit.h - one voxel object of the document.
//
// A unit holds its palette, its colour mix, 1 to 20 shared layers (Model)
// with one visibility flag each, the merged model of the visible layers, its
// name and display flags, the current layer and drawing colour, a thumbnail,
// a reference image and a skeleton. Units live behind std::shared_ptr and are
// shared by the stage and the undo rings.
//
// Copy-on-write: a shallow copy (an undo step) shares every layer; before a
// tool writes voxels it calls detachLayer, which gives that one layer private
// grids while it keeps sharing the display mesh, rebuilt in place.
//
// Layer list operations keep each bone's layer references and each layer's
// visibility flag with their layers. addLayer and moveLayer print "add %d" and
// "s %d , t %d" on standard output.
#pragma once

#include <memory>
#include <string>

#include "document/Bone.h"
#include "document/Model.h"
#include "zq/Mem.h"
#include "zq/Texture.h"

// Set by unit mode while a lifted selection or a primitive preview floats
// above the current layer; it then stands in for the current layer.
extern std::shared_ptr<Model> floatingLayer;

struct UnitBox {
    zq::Vec3 min;
    zq::Vec3 max;
};

class Unit {
public:
    static constexpr int kMaxLayers = 20;

    struct ColorMix {
        int mode = 1;               // 0 ordered, 1 random
        zq::Mem1<short> sources;    // palette indices being mixed
        zq::Mem1<short> table;      // 8 x 8 x 8 pattern of the random mode
        zq::Mem2<zq::Col4> image;
    };

    // The reference picture. Its pixels never change once loaded, so every
    // copy of the unit (each undo step) shares them; a new load replaces the
    // pointer, never the pixels behind it.
    struct RefImage {
        std::shared_ptr<const zq::Mem2<zq::Col4>> pixels;
        std::shared_ptr<zq::Texture> texture;
        float offset[2] = {0.0f, 0.0f};
        float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        float scale = 1.0f;
        float alpha = 0.5f;

        int width() const { return pixels ? pixels->dims[0] : 0; }
        int height() const { return pixels ? pixels->dims[1] : 0; }
    };

    zq::Mem1<zq::Material> palette;
    ColorMix colorMix;
    zq::Mem1<std::shared_ptr<Model>> layers;
    std::shared_ptr<Model> merged;
    zq::Mem1<bool> visible;
    std::string name;
    float dscl = 1.0f;
    int layerIndex = 0;
    int colorIndex = 0;  // palette index, or 1024 + i for mix colour i
    bool edge = true;
    bool grid = false;
    zq::Texture thumbnail;
    RefImage refImage;
    Skeleton skeleton;

    Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    void init();
    // Copies everything but the thumbnail; deep gives the unit layers of its own.
    void copyFrom(const Unit& other, bool deep);

    zq::Col4 paletteRGBA(int i) const;
    // The packed colour of the current colour: its palette entry, or for a mix
    // colour (1024 and above) that of the mix's first source; white when the
    // mix has no source.
    zq::Col4 currentColorRGBA() const;
    void setPaletteRGBA(int i, zq::Col4 c);
    // Palette drag and drop: copy or move entry src onto dst (src < 0: white).
    void setPaletteEntry(int dst, int src, bool copy);

    zq::Mem1<std::shared_ptr<Model>> visibleLayers(const zq::Mem1<bool>& mask) const;
    // Rebuilds the merged model from the visible layers and meshes it. When
    // one layer alone is visible and merging would copy it voxel for voxel
    // (soleMergedLayer), that layer itself is the merged model: its grids
    // and its mesh, which the callers have built, are not made twice.
    void rebuildMerged();
    // The visible layer that is the merged model by itself: the only visible
    // one, of layer 0's extents, placed by the default transform; -1 when
    // there is none.
    int soleMergedLayer() const;
    // Whether layer i, once it is the only visible one, is the merged model
    // by itself: of layer 0's extents and placed by the default transform.
    bool mergesAsItself(int i) const;
    zq::Mem1<std::shared_ptr<Model>> layerList() const;

    int layerCount() const { return layers.count(); }
    std::shared_ptr<Model> layer(int i) const;
    std::shared_ptr<Model> currentLayer() const;
    std::shared_ptr<Model> currentModel() const;
    void updateCurrentLayer();
    void setLayerVisible(int i, bool v);
    bool isLayerVisible(int i) const;
    void addLayer(int pos);
    void removeLayer(int pos);
    void moveLayer(int target, int source);
    std::shared_ptr<Model>* detachLayer(signed char i);
    std::shared_ptr<Model>* replaceModel(signed char i, std::shared_ptr<Model> src);
    // Draws the visible layers into the 52 x 52 thumbnail (transparent white
    // background); without force, only while the thumbnail is narrower than 2.
    // The drawing is the shell's: it installs thumbnailDrawer at start-up, and
    // without one the thumbnail stays as it is.
    void updateThumbnail(bool force);
    static void (*thumbnailDrawer)(Unit& unit, bool force);
};

zq::Mem1<zq::Material> initPalette();
// The model's grid corners through its placement: the box it takes in its unit.
UnitBox getModelBox(const Model& m);
UnitBox getUnitBox(const Unit& unit);
