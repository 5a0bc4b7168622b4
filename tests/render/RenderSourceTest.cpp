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

struct Case {
    const char* what;
    std::function<void(int& step, std::shared_ptr<Unit>& unit)> change;
    bool sameScene, sameLines;
};

TEST(RenderSourceTest, AUnitSceneFollowsItsStepObjectsPaletteAndVisibility) {
    const Case cases[] = {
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
    for (const Case& c : cases) {
        auto unit = std::make_shared<Unit>();
        int step = 4;
        const RenderSource before = RenderSource::ofUnit(step, unit);
        c.change(step, unit);
        const RenderSource after = RenderSource::ofUnit(step, unit);
        EXPECT_EQ(after.sameScene(before), c.sameScene) << c.what;
        EXPECT_EQ(after.sameLines(before), c.sameLines) << c.what;
        EXPECT_EQ(after == before, c.sameScene && c.sameLines) << c.what;
    }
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
    struct StageCase {
        const char* what;
        std::function<void(int& step, Stage& s)> change;
        bool sameScene, sameLines;
    };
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
    for (const StageCase& c : cases) {
        Stage stage;
        stage.addUnit(-1);
        stage.units.data[0]->merged = std::make_shared<Model>();
        stage.units.data[1]->merged = std::make_shared<Model>();
        stage.units.data[1]->grid = !stage.units.data[0]->grid;
        for (int u : {0, 1}) {
            stage.insertLayout(-1);
            stage.layouts.data[u].assign(stage.units.data[u], zq::Transform(), "");
        }
        int step = 2;
        const RenderSource before = RenderSource::ofStage(step, stage);
        c.change(step, stage);
        const RenderSource after = RenderSource::ofStage(step, stage);
        EXPECT_EQ(after.sameScene(before), c.sameScene) << c.what;
        EXPECT_EQ(after.sameLines(before), c.sameLines) << c.what;
    }
}

}  // namespace
