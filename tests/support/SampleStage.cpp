/*
 * Builds one fixed document, compares two documents field by field, and encodes VOX data as bytes.
 * makeSampleStage uses only constants and index arithmetic, so two calls give equal content, which
 * expectSameDocument can check after a save and load. makeVox works apart from the document: it
 * nests chunks in a byte vector and takes its palette from voxColor, which a test can call for the
 * expected colours.
 */
#include "support/SampleStage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace support {

namespace {

// State and colour are parallel arrays under one index. A state of 1 or more counts as filled in
// expectSameDocument, so 127 is a filled voxel.
void setVoxel(Model& m, int x, int y, int z, int color) {
    const int i = m.index(x, y, z);
    m.state.data[i] = 127;
    m.color.data[i] = short(color);
}

void setColor(Unit& u, int i, int r, int g, int b, int a) {
    u.setPaletteRGBA(i, zq::Col4{(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a});
}

// The layer must have its size before this call. The factors 7, 3 and 5 are odd, so along each
// axis every fourth voxel is filled: with seed 0 the row y = z = 0 has x = 0, 4, 8 and so on, with
// seed 1 it has x = 1, 5. Colours stay in 0..colors-1.
void fillLayer(Model& m, int seed, int colors) {
    for (int z = 0; z < m.size[2]; ++z)
        for (int y = 0; y < m.size[1]; ++y)
            for (int x = 0; x < m.size[0]; ++x)
                if ((x * 7 + y * 3 + z * 5 + seed) % 4 == 0) setVoxel(m, x, y, z, (x + y * 5 + z * 11 + seed) % colors);
}

// Makes the tree center -> (spine -> arm, leg). The refs 0, 2 and 1 are layer indices, so the unit
// should have its three layers.
void addBones(Unit& u) {
    Skeleton& sk = u.skeleton;
    sk.initialized = 1;
    sk.root.name = "center";
    sk.root.pos = zq::Vec3(0.5, 1.0, -2.0);
    sk.root.vec = zq::Vec3(0.0, 3.5, 0.0);
    Bone* spine = sk.root.addChild(zq::Vec3(0.0, 0.5, 0.0), zq::Vec3(0.0, 4.0, 0.0), "spine");
    Bone* arm = spine->addChild(zq::Vec3(1.0, 0.0, 0.0), zq::Vec3(3.0, -0.5, 0.0), "arm");
    // spine is still used after this second child of the root, so addChild has to leave earlier
    // bones at their address.
    Bone* leg = sk.root.addChild(zq::Vec3(-1.0, 0.0, 0.0), zq::Vec3(0.0, -4.5, 0.0), "leg");
    const int refsSpine[2] = {0, 2};
    spine->refs.append(refsSpine, 2);
    const int refsLeg[1] = {1};
    leg->refs.append(refsLeg, 1);
    Bone::IK a, b;
    a.lock = true;
    a.min = zq::Vec3(-45.0, -10.5, 0.0);
    a.max = zq::Vec3(45.0, 10.5, 90.0);
    b.lock = false;
    b.min = zq::Vec3(-1.0, -2.0, -3.0);
    b.max = zq::Vec3(1.0, 2.0, 3.0);
    // The order counts, since expectSameDocument compares limits by index: the arm holds a locked
    // one, then an unlocked one.
    arm->ik.append(&a, 1);
    arm->ik.append(&b, 1);
    leg->ik.append(&b, 1);
}

}  // namespace

void meshStage(Stage& stage) {
    for (int i = 0; i < stage.units.count(); ++i) {
        Unit& u = *stage.units.data[i];
        for (int k = 0; k < u.layers.count(); ++k) u.layers.data[k]->updateMesh(u);
    }
}

Stage makeSampleStage() {
    Stage s;
    // A new Stage already has a current unit with one layer, so layer 0 is filled below without an
    // addLayer.
    Unit& a = **s.currentUnit();
    a.name = "alpha";
    a.edge = true;
    a.grid = true;
    a.palette.reset(200);
    // 37, 91 and 13 are odd, so red, green and alpha do not repeat within the 200 entries, and a
    // shifted entry shows up. Entry 10 is (114, 142, 245, 130).
    for (int i = 0; i < 200; ++i) setColor(a, i, (i * 37) % 256, (i * 91) % 256, 255 - i, (i * 13) % 256);
    const int big[3] = {16, 8, 24}, small[3] = {8, 8, 8};
    a.layers.data[0]->clear(big);
    a.layers.data[0]->name = "body";
    fillLayer(*a.layers.data[0], 0, 200);
    a.addLayer(-1);
    a.layers.data[1]->clear(small);
    a.layers.data[1]->name = "small";
    fillLayer(*a.layers.data[1], 1, 50);
    a.addLayer(-1);
    a.layers.data[2]->clear(big);
    a.layers.data[2]->name = "third";
    fillLayer(*a.layers.data[2], 2, 200);
    a.setLayerVisible(1, false);
    addBones(a);

    s.addUnit(-1);
    Unit& b = **s.currentUnit();
    b.name = "twenty";
    b.edge = false;
    for (int k = 0; k < Unit::kMaxLayers; ++k) {
        if (k > 0) b.addLayer(-1);
        // The x size differs for every layer, so layers stored in the wrong order are noticed.
        // Layer 0 is 4 x 3 x 9, layer 19 is 23 x 6 x 5.
        const int size[3] = {4 + k, 3 + k % 4, 9 - k % 5};
        Model& m = *b.layers.data[k];
        m.clear(size);
        fillLayer(m, k, 128);
        if (k % 3 == 0) b.setLayerVisible(k, false);
    }
    const int empty[3] = {5, 6, 7};
    // Clearing again drops the voxels the loop put in layer 7 and changes its size from 11 x 6 x
    // 7.
    b.layers.data[7]->clear(empty);  // an empty layer among full ones

    s.addUnit(-1);  // a default unit

    const float t[3][9] = {{1, 2, 3, 0, 90, 0, 1, 1, 1}, {-1.5f, 0, 2.25f, 10, 20, 30, 2, 0.5f, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1}};
    // Layout i points at unit i, so all three units must exist by now. A row of t holds position,
    // rotation and scale in that order.
    for (int i = 0; i < 3; ++i) {
        s.insertLayout(-1);
        Layout& l = *s.layout(i);
        l.unit = s.units.data[i];
        l.transform.pos = zq::Vec3(t[i][0], t[i][1], t[i][2]);
        l.transform.rot = zq::Vec3(t[i][3], t[i][4], t[i][5]);
        l.transform.scale = zq::Vec3(t[i][6], t[i][7], t[i][8]);
    }
    // Meshing comes last because a voxel changed afterwards would not be in the mesh.
    meshStage(s);
    return s;
}

// A failed ASSERT leaves only this function, and the calling test goes on. Counts are asserted
// before the loops that index both documents with the first one's count.
void expectSameDocument(Stage& a, Stage& b) {
    ASSERT_EQ(a.units.count(), b.units.count());
    for (int i = 0; i < a.units.count(); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i));
        Unit& ua = *a.units.data[i];
        Unit& ub = *b.units.data[i];
        EXPECT_EQ(ua.name, ub.name);
        EXPECT_EQ(ua.edge, ub.edge);
        EXPECT_EQ(ua.grid, ub.grid);
        ASSERT_EQ(ua.palette.count(), ub.palette.count());
        for (int c = 0; c < ua.palette.count(); ++c) {
            const zq::Col4 x = ua.paletteRGBA(c), y = ub.paletteRGBA(c);
            ASSERT_TRUE(x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a) << "palette entry " << c;
        }
        ASSERT_EQ(ua.layers.count(), ub.layers.count());
        for (int k = 0; k < ua.layers.count(); ++k) {
            SCOPED_TRACE("layer " + std::to_string(k));
            const Model& la = *ua.layers.data[k];
            const Model& lb = *ub.layers.data[k];
            EXPECT_EQ(la.name, lb.name);
            EXPECT_EQ(ua.isLayerVisible(k), ub.isLayerVisible(k));
            ASSERT_TRUE(la.size[0] == lb.size[0] && la.size[1] == lb.size[1] && la.size[2] == lb.size[2]);
            for (int v = 0; v < la.voxelCount(); ++v) {
                // Only filled against empty is compared, so states 1 and 127 are equal, and the
                // colour of an empty voxel is ignored.
                ASSERT_EQ(la.state.data[v] >= 1, lb.state.data[v] >= 1) << "voxel " << v;
                if (la.state.data[v] >= 1) {
                    ASSERT_EQ(la.color.data[v], lb.color.data[v]) << "voxel " << v;
                }
            }
        }
        EXPECT_EQ(ua.skeleton.initialized, ub.skeleton.initialized);
        zq::Mem1<Bone*> ba = ua.skeleton.bones(), bb = ub.skeleton.bones();
        ASSERT_EQ(ba.count(), bb.count());
        // Parent indices run parallel to the bone list. Together with the names they pin down the
        // shape of the tree without comparing pointers.
        zq::Mem1<int> pa = ua.skeleton.parentIndices(), pb = ub.skeleton.parentIndices();
        for (int n = 0; n < ba.count(); ++n) {
            const Bone& x = *ba.data[n];
            const Bone& y = *bb.data[n];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(pa.data[n], pb.data[n]);
            EXPECT_TRUE(zq::cmpVec(x.pos, y.pos, 1e-6) && zq::cmpVec(x.vec, y.vec, 1e-6)) << x.name;
            ASSERT_EQ(x.refs.count(), y.refs.count());
            for (int r = 0; r < x.refs.count(); ++r) EXPECT_EQ(x.refs.data[r], y.refs.data[r]);
            if (n == 0) continue;  // the root's IK limits are not kept
            ASSERT_EQ(x.ik.count(), y.ik.count());
            for (int r = 0; r < x.ik.count(); ++r) {
                EXPECT_EQ(x.ik.data[r].lock, y.ik.data[r].lock);
                EXPECT_TRUE(zq::cmpVec(x.ik.data[r].min, y.ik.data[r].min, 1e-6));
                EXPECT_TRUE(zq::cmpVec(x.ik.data[r].max, y.ik.data[r].max, 1e-6));
            }
        }
    }
    ASSERT_EQ(a.layouts.count(), b.layouts.count());
    for (int i = 0; i < a.layouts.count(); ++i) {
        const Layout& x = a.layouts.data[i];
        const Layout& y = b.layouts.data[i];
        // Unit pointers differ between two documents, so each is turned into its position in its
        // own unit list. A layout whose unit is not in the list gives -1.
        int ix = -1, iy = -1;
        for (int k = 0; k < a.units.count(); ++k) {
            if (a.units.data[k] == x.unit) ix = k;
            if (b.units.data[k] == y.unit) iy = k;
        }
        EXPECT_EQ(ix, iy);
        EXPECT_TRUE(zq::cmpVec(x.transform.pos, y.transform.pos, 1e-6));
        EXPECT_TRUE(zq::cmpVec(x.transform.rot, y.transform.rot, 1e-6));
        EXPECT_TRUE(zq::cmpVec(x.transform.scale, y.transform.scale, 1e-6));
    }
}

// The casts wrap modulo 256: index 100 gives (44, 155, 189, 100).
void voxColor(int c, unsigned char rgba[4]) {
    rgba[0] = (unsigned char)(c * 3);
    rgba[1] = (unsigned char)(255 - c);
    rgba[2] = (unsigned char)(c * 7 + 1);
    rgba[3] = (unsigned char)(c);
}

namespace {

// Low byte first: 300 becomes 44, 1, 0, 0.
void putI32(std::vector<unsigned char>& out, int32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(uint32_t(v) >> (8 * k)));
}

// Writes a chunk without children, hence the second size of 0. id needs at least four characters.
void putChunk(std::vector<unsigned char>& out, const char* id, const std::vector<unsigned char>& content) {
    out.insert(out.end(), id, id + 4);
    putI32(out, int32_t(content.size()));
    putI32(out, 0);
    out.insert(out.end(), content.begin(), content.end());
}

}  // namespace

// The children are gathered first because the MAIN header states their total length. One model
// with two voxels and no palette takes 24 bytes for SIZE and 24 for XYZI, so MAIN announces 48 and
// the file has 68.
std::vector<unsigned char> makeVox(const std::vector<VoxModel>& models, bool withRgba) {
    std::vector<unsigned char> children;
    for (const VoxModel& m : models) {
        std::vector<unsigned char> size;
        for (int a = 0; a < 3; ++a) putI32(size, m.size[a]);
        putChunk(children, "SIZE", size);
        std::vector<unsigned char> xyzi;
        // Four bytes make a voxel, so the length of voxels must be a multiple of 4 for the count
        // to match the bytes.
        putI32(xyzi, int32_t(m.voxels.size() / 4));
        xyzi.insert(xyzi.end(), m.voxels.begin(), m.voxels.end());
        putChunk(children, "XYZI", xyzi);
    }
    if (withRgba) {
        std::vector<unsigned char> rgba;
        // Colour index c is stored at position c - 1, so the loop starts at 1. Entry 256 fills the
        // last slot, which no one-byte index reaches.
        for (int c = 1; c <= 256; ++c) {
            unsigned char col[4];
            voxColor(c, col);
            rgba.insert(rgba.end(), col, col + 4);
        }
        putChunk(children, "RGBA", rgba);
    }
    std::vector<unsigned char> out = {'V', 'O', 'X', ' '};
    putI32(out, 150);
    out.insert(out.end(), {'M', 'A', 'I', 'N'});
    putI32(out, 0);
    putI32(out, int32_t(children.size()));
    out.insert(out.end(), children.begin(), children.end());
    return out;
}

bool writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open also ends here as false, since the write on a bad stream does nothing.
    return bool(f);
}

}  // namespace support
