// DrawFixtures.h - layers, units and offscreen read-back for the drawing tests.
//
// Pictures are read from a single-sample target and indexed with row 0 at the
// top (image rows, as the camera's pixel v counts them). Feedback capture runs
// a drawing in GL_FEEDBACK mode and returns the points, lines and polygons it
// would have drawn, with window coordinates and colours.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <memory>
#include <vector>

#include "document/Model.h"
#include "document/Unit.h"
#include "support/GlContext.h"

namespace support {

// Keeps the GL driver's shared objects loaded until the process ends, so that
// the leak checker can still name the driver's own process-lifetime blocks
// (and the suppression list match them) after the context is torn down.
// Call after the context exists; repeated calls are cheap.
void pinGlDriver();

// Fixture of the drawing tests: a current context (or a skip) and the driver pinned.
class DrawTest : public test::GlTest {
protected:
    void SetUp() override {
        test::GlTest::SetUp();
        if (!IsSkipped()) pinGlDriver();
    }
};

// Fills the box lo .. hi - 1 of the layer with palette colour `colour`.
void fillBlock(Model& m, const int lo[3], const int hi[3], short colour);
// The editor's default model: a 16^3 block of colour 0 centred in unit's
// 48^3 first layer, meshed and merged.
void makeDefaultCube(Unit& unit);

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;  // row 0 at the top
    const unsigned char* at(int x, int y) const { return rgba.data() + 4 * (size_t(y) * width + x); }
    int grey(int x, int y) const { return (at(x, y)[0] + at(x, y)[1] + at(x, y)[2]) / 3; }
};

// Renders `draw` into a fresh single-sample width x height target cleared to
// `clear` (colour and depth) and reads it back.
Picture renderPicture(int width, int height, const float clear[4], const std::function<void()>& draw);

struct FeedbackVertex {
    float x, y, z;     // window coordinates
    float rgba[4];
};
struct FeedbackPrim {
    enum Kind { Point, Line, Polygon } kind;
    std::vector<FeedbackVertex> v;
};
// Primitives that `draw` sends through the pipeline (after clipping and
// culling), with the current viewport. Needs a current context.
std::vector<FeedbackPrim> captureFeedback(const std::function<void()>& draw);
int countKind(const std::vector<FeedbackPrim>& prims, FeedbackPrim::Kind kind);
// Polygons counted as triangles (n - 2 each), so a quad counts 2 whether or
// not the driver splits it.
int countTriangles(const std::vector<FeedbackPrim>& prims);

}  // namespace support
