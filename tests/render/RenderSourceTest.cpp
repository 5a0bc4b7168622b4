// The document state a render scene is keyed to: which changes of a unit or
// a stage call for a new scene, which only for new outline lines, and which
// for nothing; an object freed and replaced is never taken for the old one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "document/Stage.h"
#include "document/Unit.h"
#include "render/RenderSource.h"

namespace {

// A change of a document and whether the records before and after it give
// the same scene and the same lines.
template <class Document>
struct Case {
    const char* what;
    std::function<void(int& step, Document& doc)> change;
    bool sameScene, sameLines;
};

// Each case on a fresh document made by `make`, recorded by `record` before
// and after its change.
template <class Document, size_t N>
void expectCases(const Case<Document> (&cases)[N], const std::function<Document()>& make,
                 const std::function<RenderSource(int, const Document&)>& record) {
    for (const Case<Document>& c : cases) {
        Document doc = make();
        int step = 4;
        const RenderSource before = record(step, doc);
        c.change(step, doc);
        const RenderSource after = record(step, doc);
        EXPECT_EQ(after.sameScene(before), c.sameScene) << c.what;
        EXPECT_EQ(after.sameLines(before), c.sameLines) << c.what;
        EXPECT_EQ(after == before, c.sameScene && c.sameLines) << c.what;
    }
}

using UnitCase = Case<std::shared_ptr<Unit>>;
using StageCase = Case<Stage>;

TEST(RenderSourceTest, AUnitSceneFollowsItsStepObjectsPaletteAndVisibility) {
    const UnitCase cases[] = {
        {"nothing", [](int&, std::shared_ptr<Unit>&) {}, true, true},
        {"another ring step", [](int& step, std::shared_ptr<Unit>&) { ++step; }, false, true},
        {"the next step's unit, sharing the layers",
         [](int&, std::shared_ptr<Unit>& u) {
             auto next = std::make_shared<Unit>();
             next->copyFrom(*u, false);
             u = next;
         },
         false, true},
        {"a layer replaced", [](int&, std::shared_ptr<Unit>& u) { u->layers.data[0] = std::make_shared<Model>(); },
         false, true},
        {"a layer added", [](int&, std::shared_ptr<Unit>& u) { u->addLayer(-1); }, false, true},
        {"a layer hidden", [](int&, std::shared_ptr<Unit>& u) { u->setLayerVisible(0, false); }, false, true},
        {"a palette colour", [](int&, std::shared_ptr<Unit>& u) { u->palette.data[3].g = 0.25f; }, false, true},
        {"a surface parameter", [](int&, std::shared_ptr<Unit>& u) { u->palette.data[0].params[2] = 1; }, false,
         true},
        {"the edge flag", [](int&, std::shared_ptr<Unit>& u) { u->edge = !u->edge; }, true, false},
        {"the grid flag", [](int&, std::shared_ptr<Unit>& u) { u->grid = !u->grid; }, true, false},
        {"the current layer and colour",
         [](int&, std::shared_ptr<Unit>& u) {
             u->colorIndex = 7;
             u->name = "other";
         },
         true, true},
    };
    expectCases<std::shared_ptr<Unit>>(
        cases, [] { return std::make_shared<Unit>(); },
        [](int step, const std::shared_ptr<Unit>& u) { return RenderSource::ofUnit(step, u); });
}

TEST(RenderSourceTest, AFreedUnitNeverMatchesItsSuccessor) {
    // Units made and freed in turn often reuse one address: the record still
    // tells them apart.
    auto unit = std::make_shared<Unit>();
    const RenderSource first = RenderSource::ofUnit(0, unit);
    for (int i = 0; i < 8; ++i) {
        unit.reset();
        unit = std::make_shared<Unit>();
        EXPECT_FALSE(RenderSource::ofUnit(0, unit).sameScene(first)) << i;
    }
    // A record made by no document matches none, not even another one.
    EXPECT_FALSE(RenderSource().sameScene(RenderSource()));
    EXPECT_FALSE(RenderSource().sameLines(first));
    EXPECT_FALSE(first.sameScene(RenderSource()));
}

TEST(RenderSourceTest, AStageSceneFollowsUnitsMergedModelsAndLayoutPlacements) {
    const StageCase cases[] = {
        {"nothing", [](int&, Stage&) {}, true, true},
        {"the selection", [](int&, Stage& s) { s.layoutIndex = 1; }, true, true},
        {"another ring step", [](int& step, Stage&) { --step; }, false, true},
        {"a unit appended (an import)", [](int&, Stage& s) { s.addUnit(-1); }, false, true},
        {"a unit's merged model rebuilt",
         [](int&, Stage& s) { s.units.data[0]->merged = std::make_shared<Model>(); }, false, true},
        {"a palette colour", [](int&, Stage& s) { s.units.data[1]->palette.data[0].r = 0.5f; }, false, true},
        {"a layout moved", [](int&, Stage& s) { s.layouts.data[1].transform.pos.y = 3; }, false, true},
        {"a layout turned", [](int&, Stage& s) { s.layouts.data[0].transform.rot.y = 15; }, false, true},
        {"a layout scaled", [](int&, Stage& s) { s.layouts.data[0].transform.scale.x = 2; }, false, true},
        {"a layout given the other unit", [](int&, Stage& s) { s.layouts.data[0].unit = s.units.data[1]; }, false,
         false},
        {"a layout removed", [](int&, Stage& s) { s.eraseLayout(0); }, false, false},
        {"the edge flag of a placed unit", [](int&, Stage& s) { s.units.data[0]->edge = !s.units.data[0]->edge; },
         true, false},
        {"the grid flag of a placed unit", [](int&, Stage& s) { s.units.data[1]->grid = !s.units.data[1]->grid; },
         true, false},
    };
    // Two units, each placed once; the second shows its grid.
    const auto make = [] {
        Stage stage;
        stage.addUnit(-1);
        for (int u : {0, 1}) {
            stage.units.data[u]->merged = std::make_shared<Model>();
            stage.insertLayout(-1);
            stage.layouts.data[u].assign(stage.units.data[u], zq::Transform(), "");
        }
        stage.units.data[1]->grid = !stage.units.data[0]->grid;
        return stage;
    };
    expectCases<Stage>(cases, make, [](int step, const Stage& s) { return RenderSource::ofStage(step, s); });
}

}  // namespace
