// The voxel sizes each format writes come from what that format writes: the
// merged model alone for a unit's PLY and STL (no layer placement, no hidden
// layer, no bone), the visible layers through their placements for COLLADA
// and PMX, the visible layers of every layout for a stage. A zero scale
// flattens an axis and asks for no smallest size of its own.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "document/Stage.h"
#include "export/ColladaExport.h"
#include "export/FiniteExport.h"
#include "export/PlyMesh.h"
#include "export/PmxExport.h"
#include "export/StageExport.h"
#include "export/StlMesh.h"
#include "export/UnitExport.h"
#include "support/ExportFixtures.h"
#include "support/TempDir.h"

namespace {

// The smallest coordinate step each format tells apart, for a unit with
// bones: six decimals, single precision, and for PMX's squared lengths the
// square root of the smallest normal float.
const struct {
    const ExportFormat* format;
    double finest;
} kFormats[] = {{&kExportPly, 1e-6}, {&kExportStl, FLT_MIN}, {&kExportDae, 1e-6}, {&kExportPmx, std::sqrt(FLT_MIN)}};

zq::Transform scaled(float x, float y, float z, float yaw = 0) {
    zq::Transform t;
    t.scale = zq::Vec3(x, y, z);
    t.rot = zq::Vec3(0, yaw, 0);
    return t;
}

// The default cube with the human skeleton (PMX is offered with bones), and
// the same cube once more in a second layer placed by `second`; each layer
// shown or hidden.
std::shared_ptr<Unit> cubeAndSecondLayer(const zq::Transform& second, bool firstShown, bool secondShown) {
    auto u = support::makeDefaultCube();
    support::addHumanSkeleton(u->skeleton, 48);
    testing::internal::CaptureStdout();
    u->addLayer(-1);
    testing::internal::GetCapturedStdout();
    Model& m = *u->layers.data[1];
    const int lo[3] = {16, 16, 16}, hi[3] = {31, 31, 31};
    support::fillBox(m, lo, hi, 0);
    m.transform = second;
    u->setLayerVisible(0, firstShown);
    u->setLayerVisible(1, secondShown);
    support::meshUnit(*u);
    return u;
}

bool writes(const std::string& path, const Unit& unit, double size, const ExportFormat& f) {
    testing::internal::CaptureStdout();
    const bool written = bool(writeUnitMesh(path.c_str(), unit, size, f));
    testing::internal::GetCapturedStdout();
    return written;
}

// A second layer that is hidden, flattened or far out. The merged model (ply,
// stl) is the same cube whatever the second layer's placement, so their range
// is the plain cube's; COLLADA and PMX take the shown layers' placements.
TEST(FiniteExportTest, EachUnitFormatIsBoundedByWhatItWrites) {
    const double third = 1.0 / std::sqrt(3.0);
    zq::Transform far = scaled(1000, 1000, 1000);
    far.pos = zq::Vec3(1e5, 0, 0);
    const struct {
        const char* what;
        zq::Transform second;
        bool firstShown, secondShown;
        double placedStep;  // COLLADA's and PMX's step; HUGE_VAL: nothing written has extent
    } cases[] = {
        {"a hidden layer flattened on X", scaled(0, 1, 1), true, false, 1.0},
        {"a hidden layer scaled by 1000 far out", far, true, false, 1.0},
        {"a shown layer flattened on X", scaled(0, 1, 1), true, true, 1.0},
        {"a shown layer flattened on X, halved on Y and turned", scaled(0, 0.5f, 1, 45), true, true, 0.5 * third},
        {"the only shown layer flattened to a point", scaled(0, 0, 0), false, true, HUGE_VAL},
    };
    support::TempDir tmp;
    auto plain = support::makeDefaultCube();
    support::addHumanSkeleton(plain->skeleton, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto unit = cubeAndSecondLayer(c.second, c.firstShown, c.secondShown);
        for (const auto& [f, finest] : kFormats) {
            SCOPED_TRACE(f->name);
            const ExportSizeRange range = unitExportSizes(*unit, *f);
            if (f->placesLayers) {
                EXPECT_DOUBLE_EQ(range.min, finest / c.placedStep);
            } else {
                const ExportSizeRange cube = unitExportSizes(*plain, *f);
                EXPECT_EQ(range.min, cube.min);
                EXPECT_EQ(range.max, cube.max);
                EXPECT_EQ(range.min, finest);
            }
            EXPECT_EQ(exportSizeRefusal(1.0, range), "");
            EXPECT_TRUE(writes(tmp.file("unit"), *unit, 1.0, *f));
            if (range.min > 0) {
                EXPECT_TRUE(writes(tmp.file("unit"), *unit, range.min, *f)) << "at " << range.min;
            }
        }
    }
}

// A stage writes the shown layers of its layouts, each through the layer's
// and the layout's placement: a hidden flattened layer, or a layout
// flattened to a point, asks for nothing; a layout flattened on X takes its
// step from Y and Z.
TEST(FiniteExportTest, EachStageFormatIsBoundedByWhatItWrites) {
    const auto plain = support::makeDefaultCube();
    const auto hiddenFlat = cubeAndSecondLayer(scaled(0, 1, 1), true, false);
    const struct {
        const char* what;
        std::shared_ptr<Unit> unit;
        zq::Transform placement;
        bool plainBeside;  // a second layout of the plain cube at the origin
        double step;       // HUGE_VAL: nothing written has extent
    } cases[] = {
        {"a unit with a hidden flattened layer", hiddenFlat, zq::Transform(), false, 1.0},
        {"a layout flattened to a point beside a plain one", plain, scaled(0, 0, 0), true, 1.0},
        {"a layout flattened on X, doubled on Y and Z", plain, scaled(0, 2, 2), false, 2.0},
        {"a layout flattened to a point alone", plain, scaled(0, 0, 0), false, HUGE_VAL},
    };
    support::TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        s.units.data[0] = c.unit;
        for (int i = 0; i < (c.plainBeside ? 2 : 1); ++i) {
            s.insertLayout(-1);
            s.layout(i)->unit = i == 0 ? c.unit : plain;
        }
        s.layout(0)->transform = c.placement;
        for (const ExportFormat* f : exportFormats()) {
            if (!f->writeStage) continue;
            SCOPED_TRACE(f->name);
            const ExportSizeRange range = stageExportSizes(s, *f);
            EXPECT_DOUBLE_EQ(range.min, f->quantum / c.step);
            EXPECT_EQ(exportSizeRefusal(1.0, range), "");
            testing::internal::CaptureStdout();
            EXPECT_TRUE(writeStageMesh(tmp.file("stage").c_str(), s, 1.0, *f));
            testing::internal::GetCapturedStdout();
        }
    }
}

}  // namespace
