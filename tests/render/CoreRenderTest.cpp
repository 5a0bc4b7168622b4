// Tests of the render core with a scripted tool: frames are driven by hand,
// passes run on the real pass thread, and the tool's post-process hook can
// hold a pass open (a gate) so that the main thread acts while it runs.
// Built with ZEVRA_TSAN these tests also check the two threads for races
// (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "document/RenderWorker.h"
#include "render/CoreRender.h"
#include "zq/Mat.h"
#include "zq/Quat.h"

using zq::Col4;
using zq::Material;
using zq::Mem1;
using zq::Mem2;
using zq::Mesh3;
using zq::Vec3;

namespace {

constexpr int kW = 32, kH = 24;

// A render tool whose post-process records every picture and can be held.
class ScriptedTool : public CoreRender {
public:
    struct Seen {
        PassJob job;
        int width, height;
        int camWidth, camHeight;  // the tracer's camera during the pass
    };

    unsigned flags = 0;

    void onImage(Mem2<Col4>& picture, const PassJob& job) override {
        const zq::CamParam& cam = shared.renderTracer->cam;
        std::unique_lock<std::mutex> g(m);
        seen.push_back({job, picture.dims[0], picture.dims[1], cam.width, cam.height});
        inside = true;
        cv.notify_all();
        cv.wait(g, [this] { return open; });
        inside = false;
    }
    unsigned displayFlags() const override { return flags; }

    void hold() {
        std::lock_guard<std::mutex> g(m);
        open = false;
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    // Waits until a pass is inside onImage (and so holds the render lock);
    // false after two minutes (a hang).
    bool waitInside() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(120), [this] { return inside; });
    }
    std::vector<Seen> pictures() {
        std::lock_guard<std::mutex> g(m);
        return seen;
    }
    size_t count() { return pictures().size(); }

private:
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    bool inside = false;
    std::vector<Seen> seen;
};

void addBox(Mem1<Mesh3>& tris, Mem1<Material>& mats, Vec3 lo, Vec3 hi) {
    const Material white{1, 1, 1, 1, {0, 0, 0, 0, 0}};
    const Vec3 c[8] = {Vec3(lo.x, lo.y, lo.z), Vec3(hi.x, lo.y, lo.z), Vec3(lo.x, hi.y, lo.z), Vec3(hi.x, hi.y, lo.z),
                       Vec3(lo.x, lo.y, hi.z), Vec3(hi.x, lo.y, hi.z), Vec3(lo.x, hi.y, hi.z), Vec3(hi.x, hi.y, hi.z)};
    const int f[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : f) {
        const Mesh3 a{{c[q[0]], c[q[1]], c[q[2]]}};
        const Mesh3 b{{c[q[0]], c[q[2]], c[q[3]]}};
        tris.append(&a, 1);
        tris.append(&b, 1);
        mats.append(&white, 1);
        mats.append(&white, 1);
    }
}

// What a render tool's enter does: the core's enter, then the scene rebuilt
// under the render lock.
void enterTool(CoreRender& tool) {
    tool.enter();
    tool.reset();
    std::lock_guard<std::mutex> lock(RenderWorker::mutex);
    zq::PathTrace& t = *CoreRender::shared.renderTracer;
    t.bvh.clear();
    t.resetAccumulation();
    Mem1<Mesh3> tris;
    Mem1<Material> mats;
    addBox(tris, mats, Vec3(-1, -1, -1), Vec3(1, 1, 1));
    Mem1<zq::Mat> pose;
    const zq::Mat e = zq::eyeMat(4, 4);
    pose.append(&e, 1);
    t.bvh.add(tris, mats, pose);
    t.bvh.build();
    tool.shown.clear();
}

// A small, quick set-up: no ground, no lights, ambient off: nine passes converge.
void quickSettings(CoreRender& tool) {
    tool.canvasSize[0] = kW;
    tool.canvasSize[1] = kH;
    tool.ground.visible = false;
    tool.ambient.on = false;
    tool.lights.clear();
}

class CoreRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreData::shell.view = ViewPose{};
        CoreData::shell.view.pos = Vec3(0, 0, 10);  // the box 10 units ahead
        CoreData::shell.changeWord = 0;
        setButton(0);
        quickSettings(a);
        quickSettings(b);
        enterTool(a);
    }
    void TearDown() override {
        a.release();
        b.release();
        CoreRender::waitIdle();
        setButton(0);
        CoreData::shell.changeWord = 0;
        RenderWorker::enabled = true;
    }

    static void setButton(int action) { MainWindow::instance().mouseLeft.action = action; }
    // One frame of the tool's view, with the given change word.
    static void frame(CoreRender& tool, int change = 0) {
        CoreData::shell.changeWord = change;
        tool.drawView();
        CoreData::shell.changeWord = 0;
    }
    // One frame, then the pass it launched runs to its end.
    static void settle(CoreRender& tool, int change = 0) {
        frame(tool, change);
        CoreRender::waitIdle();
    }
    static const zq::PathTrace& tracer() { return *CoreRender::shared.renderTracer; }
    static Col4 pixel(const Mem2<Col4>& p, int x, int y) { return p.data[x + y * p.dims[0]]; }

    ScriptedTool a, b;
};

TEST_F(CoreRenderTest, BothToolsShareOneTracerAndEnterRestartsTheMarks) {
    const zq::PathTrace* first = CoreRender::shared.renderTracer.get();
    settle(a);
    settle(a);
    EXPECT_EQ(CoreRender::shared.frameCount, 2);
    RenderWorker::enabled = false;
    const unsigned before = CoreRender::shared.generation;
    enterTool(b);
    EXPECT_EQ(CoreRender::shared.renderTracer.get(), first);
    EXPECT_TRUE(RenderWorker::enabled);
    EXPECT_EQ(CoreRender::shared.frameCount, 0);
    EXPECT_EQ(CoreRender::shared.finishMark, 0);
    EXPECT_EQ(CoreRender::shared.restartMark, 0);
    EXPECT_GT(CoreRender::shared.generation, before);
}

TEST_F(CoreRenderTest, PassesConvergeAndHandOverABlackSilhouetteOverTheCanvas) {
    settle(a);
    EXPECT_EQ(a.count(), 1u);
    EXPECT_FALSE(a.newImage);  // composed, not yet taken over
    settle(a);
    ASSERT_EQ(a.received.dims[0], kW);
    ASSERT_EQ(a.received.dims[1], kH);
    EXPECT_TRUE(a.newImage);
    EXPECT_TRUE(a.hasImage);
    for (int i = 0; i < 12; ++i) settle(a);
    EXPECT_EQ(tracer().progress(), 1.0f);
    EXPECT_EQ(a.count(), 9u);  // one picture per working pass, none once converged
    const Col4 centre = pixel(a.received, kW / 2, kH / 2);
    EXPECT_EQ(centre.r, 0);
    EXPECT_EQ(centre.a, 255);
    const Col4 corner = pixel(a.received, 0, 0);
    EXPECT_EQ(corner.r, 255);
    EXPECT_EQ(corner.a, 128);

    // Converged, a button held (a colour being picked): a pass composes with
    // the colour of the moment of launch, but never the same picture again.
    a.canvasColor[0] = 0;
    setButton(1);
    settle(a);
    settle(a);
    const auto seen = a.pictures();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_TRUE(seen.back().job.buttonHeld);
    EXPECT_EQ(seen.back().job.canvasColor[0], 0.0f);
    EXPECT_EQ(pixel(a.received, 0, 0).r, 0);
    for (int i = 0; i < 3; ++i) settle(a);
    EXPECT_EQ(a.count(), 10u) << "held, nothing changed: the same pixels are not handed over again";
    a.canvasColor[0] = 0.5f;
    settle(a);
    EXPECT_EQ(a.count(), 11u) << "held, the colour moved on";
}

// A setting changed without a held button (a typed value, a cancelled
// picker, a tapped button): once converged, one pass composes the picture
// again, and until it is shown the old one cannot be saved.
TEST_F(CoreRenderTest, AConvergedPictureIsComposedAgainOnceTheLookChanges) {
    for (int i = 0; i < 12; ++i) settle(a);
    ASSERT_EQ(tracer().progress(), 1.0f);
    a.showReceived();
    ASSERT_TRUE(a.canSave());
    const size_t n = a.count();
    settle(a);
    settle(a);
    EXPECT_EQ(a.count(), n) << "nothing changed: no pass composes";

    struct Change {
        const char* what;
        std::function<void(ScriptedTool&)> apply;
    };
    const Change changes[] = {
        {"canvas colour", [](ScriptedTool& t) { t.canvasColor[0] = 0; }},
        {"vignette", [](ScriptedTool& t) { t.vignette = 0.5f; }},
        {"display flags", [](ScriptedTool& t) { t.flags = 1; }},
        {"ambient intensity", [](ScriptedTool& t) { t.ambient.intensity = 0.25f; }},
    };
    size_t composed = n;
    for (const Change& c : changes) {
        c.apply(a);
        EXPECT_FALSE(a.canSave()) << c.what << ": the picture on display has the old look";
        settle(a);
        EXPECT_EQ(a.count(), ++composed) << c.what;
        settle(a);
        a.showReceived();
        EXPECT_TRUE(a.canSave()) << c.what;
        settle(a);
        settle(a);
        EXPECT_EQ(a.count(), composed) << c.what << ": composed once";
    }
    EXPECT_EQ(pixel(a.shown, 0, 0).r, 0);
}

TEST_F(CoreRenderTest, AViewChangeLaunchesNothingAndDropsPicturesFinishedBeforeIt) {
    settle(a);  // frame 1: a pass ends at frame 1
    settle(a, CoreData::ChangeView);
    EXPECT_EQ(a.count(), 1u);  // nothing launched in the view-change frame
    EXPECT_EQ(CoreRender::shared.restartMark, 2);
    settle(a);  // frame 3: the picture of frame 1 is older than the change
    EXPECT_EQ(a.received.count(), 0);
    EXPECT_FALSE(a.newImage);
    settle(a);  // frame 4: the pass of frame 3 is taken over
    EXPECT_EQ(a.received.count(), kW * kH);
    EXPECT_TRUE(a.newImage);
}

TEST_F(CoreRenderTest, SettingsReachTheTracerOnlyBetweenPasses) {
    a.hold();
    frame(a);
    ASSERT_TRUE(a.waitInside());
    // Edits while the pass runs: nothing reaches the tracer.
    a.canvasSize[0] = 40;
    a.canvasSize[1] = 30;
    a.canvasColor[1] = 0.25f;
    a.vignette = 0.5f;
    a.flags = 3;
    const CoreRender::LightData light;
    a.lights.append(&light, 1);
    for (int i = 0; i < 3; ++i) frame(a);
    EXPECT_TRUE(RenderWorker::busy);
    EXPECT_EQ(tracer().cam.width, kW);
    EXPECT_EQ(tracer().lights.count(), 0);
    a.release();
    CoreRender::waitIdle();
    settle(a);
    EXPECT_EQ(tracer().cam.width, 40);
    EXPECT_EQ(tracer().lights.count(), 1);
    const auto seen = a.pictures();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].width, kW);
    EXPECT_EQ(seen[0].job.canvasColor[1], 1.0f);
    EXPECT_EQ(seen[0].job.vignette, 0.0f);
    EXPECT_EQ(seen[0].job.displayFlags, 0u);
    EXPECT_EQ(seen[1].width, 40);
    EXPECT_EQ(seen[1].height, 30);
    EXPECT_EQ(seen[1].camWidth, 40);
    EXPECT_EQ(seen[1].job.canvasColor[1], 0.25f);
    EXPECT_EQ(seen[1].job.vignette, 0.5f);
    EXPECT_EQ(seen[1].job.displayFlags, 3u);
}

// Frames as the editor runs them: no waiting for passes, and every frame
// edits what the panels edit. Under ThreadSanitizer any value that both
// threads touch without a snapshot or an atomic is reported here.
TEST_F(CoreRenderTest, FramesRunFreelyWhileTheSettingsChange) {
    a.ambient.on = true;
    const CoreRender::LightData light;
    a.lights.append(&light, 1);
    int taken = 0;
    for (int i = 0; i < 200; ++i) {
        a.canvasColor[i % 3] = float(i % 7) / 7.0f;
        a.vignette = float(i % 5) / 5.0f;
        a.lights.data[0].color.r = float(i % 3) / 3.0f;
        a.ambient.intensity = float(i % 4) / 4.0f;
        a.flags = unsigned(i % 4);
        setButton(i % 2);
        if (i % 50 == 25) a.discardNext = true;
        if (i % 60 == 30) a.lights.data[0].yaw += 10;  // moves the light: its passes restart
        frame(a, i % 40 == 20 ? int(CoreData::ChangeView) : 0);
        if (a.newImage) {
            // What the tool's hand-over does.
            std::lock_guard<std::mutex> lock(RenderWorker::mutex);
            a.shown = a.received;
            a.newImage = false;
            ++taken;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // On a loaded machine no pass may have ended within those frames: frames
    // without changes go on until one hands its picture over (the deadline
    // guards against a hang).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (taken == 0 && std::chrono::steady_clock::now() < deadline) {
        frame(a, 0);
        if (a.newImage) {
            std::lock_guard<std::mutex> lock(RenderWorker::mutex);
            a.shown = a.received;
            a.newImage = false;
            ++taken;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CoreRender::waitIdle();
    EXPECT_GT(taken, 0) << "no pass handed its picture over in 180 s";
    for (const auto& p : a.pictures()) {
        EXPECT_EQ(p.width, p.camWidth);
        EXPECT_EQ(p.height, p.camHeight);
    }
}

TEST_F(CoreRenderTest, ADiscardRaisedAfterALaunchDropsThatPicture) {
    // The pass is launched but has not started (the test holds the render
    // lock) when the tool raises the discard: its picture must not show.
    {
        std::lock_guard<std::mutex> lock(RenderWorker::mutex);
        frame(a);
        a.discardNext = true;
    }
    CoreRender::waitIdle();
    settle(a);
    EXPECT_EQ(a.received.count(), 0);
    EXPECT_FALSE(a.discardNext);  // cleared by the launch that followed
    settle(a);
    EXPECT_EQ(a.received.count(), kW * kH);

    // The same while the pass runs.
    a.hold();
    frame(a);
    ASSERT_TRUE(a.waitInside());
    a.discardNext = true;
    a.release();
    CoreRender::waitIdle();
    settle(a);
    EXPECT_EQ(a.received.count(), 0);
}

TEST_F(CoreRenderTest, ALatePassOfALeftToolIsDropped) {
    a.hold();
    frame(a);
    ASSERT_TRUE(a.waitInside());
    b.enter();  // the user switched tools while a's pass runs
    b.reset();
    a.release();
    CoreRender::waitIdle();
    settle(b);  // a's picture is ready, but of the old generation
    EXPECT_EQ(b.received.count(), 0);
    EXPECT_FALSE(b.newImage);
    EXPECT_EQ(a.count(), 1u);
    settle(b);  // b's own first picture is taken over
    EXPECT_EQ(b.received.count(), kW * kH);
    EXPECT_EQ(b.pictures().front().job.owner, &b);
}

TEST_F(CoreRenderTest, OpeningADocumentWaitsForThePassAndStopsLaunches) {
    a.hold();
    frame(a);
    ASSERT_TRUE(a.waitInside());
    std::atomic<bool> stopped{false};
    std::thread opener([&] {
        RenderWorker::stopRendering();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);  // waits for the pass
    a.release();
    opener.join();
    EXPECT_FALSE(RenderWorker::busy);
    EXPECT_EQ(a.count(), 1u);
    for (int i = 0; i < 3; ++i) settle(a);
    EXPECT_FALSE(RenderWorker::busy);
    EXPECT_EQ(a.count(), 1u);  // nothing launched until the tool is entered again
    enterTool(a);
    settle(a);
    EXPECT_EQ(a.count(), 2u);
}

TEST_F(CoreRenderTest, APassLaunchedBeforeADocumentOpenDoesNothing) {
    settle(a);
    const int done = tracer().done[5];
    {
        // Launched, then the document is opened before the pass gets the lock.
        std::lock_guard<std::mutex> lock(RenderWorker::mutex);
        frame(a);
        EXPECT_TRUE(RenderWorker::busy);
        RenderWorker::enabled = false;  // what stopRendering does under the lock
    }
    CoreRender::waitIdle();
    EXPECT_FALSE(RenderWorker::busy);
    EXPECT_EQ(tracer().done[5], done);
    EXPECT_EQ(a.count(), 1u);
}

TEST_F(CoreRenderTest, ShutdownWaitsForThePassAndJoins) {
    a.hold();
    frame(a);
    ASSERT_TRUE(a.waitInside());
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        a.release();
    });
    CoreRender::shutdown();
    opener.join();
    EXPECT_FALSE(RenderWorker::busy);
    EXPECT_FALSE(RenderWorker::enabled);
    EXPECT_EQ(a.count(), 1u);
    enterTool(a);  // a new worker serves the next pass
    settle(a);
    EXPECT_EQ(a.count(), 2u);
}

TEST_F(CoreRenderTest, AmbientOffZeroesItsPassesAtOnce) {
    a.ambient.on = true;
    settle(a);
    settle(a);
    EXPECT_EQ(tracer().wanted[0], 300);
    EXPECT_EQ(tracer().done[0], 2);
    a.ambient.on = false;
    settle(a);
    EXPECT_EQ(tracer().wanted[0], 0);
    EXPECT_EQ(tracer().done[0], 0);
}

TEST_F(CoreRenderTest, GroundChangesRestartOnlyWhenTheGroundIsSeen) {
    settle(a);
    settle(a);
    settle(a);
    EXPECT_EQ(tracer().done[5], 3);
    a.ground.point = Vec3(0, -5, 0);  // hidden: no restart
    settle(a);
    EXPECT_EQ(tracer().done[5], 4);
    a.ground.visible = true;  // shown: restart
    settle(a);
    EXPECT_EQ(tracer().done[5], 1);
    settle(a);
    a.ground.material.g = 0.5f;  // colour of the seen ground: restart
    settle(a);
    EXPECT_EQ(tracer().done[5], 1);
}

TEST(CoreRenderLightsTest, LightsSitBehindTheViewAndTurnWithIt) {
    struct Case {
        int pitch, yaw;
        zq::Quat rot;
        Vec3 pos;
        Vec3 want;
    };
    const zq::Quat id{0, 0, 0, 1};
    const zq::Quat turned = zq::quatRotY(3.14159265358979 / 2);
    const Case cases[] = {
        {0, 0, id, Vec3(5, 7, 100), Vec3(-5, -7, -1200)},       // behind the viewer, on its axis
        {0, 90, id, Vec3(0, 0, 100), Vec3(1200, 0, 0)},         // yaw turns about y
        {90, 0, id, Vec3(0, 0, 100), Vec3(0, -1200, 0)},        // pitch 90: above (camera y runs down)
        {0, 0, turned, Vec3(0, 0, 100), Vec3(1200, 0, 0)},      // the light turns with the view
        {20, 20, id, Vec3(0, 0, 0), Vec3(0, 0, 0)},             // default light: checked by length only
    };
    for (const Case& c : cases) {
        Mem1<CoreRender::LightData> lights;
        CoreRender::LightData l;
        l.pitch = c.pitch;
        l.yaw = c.yaw;
        l.color = {0.5f, 0.25f, 1, 1};
        lights.append(&l, 1);
        const Mem1<zq::PathTrace::PntLight> out = CoreRender::makePointLights(lights, c.rot, c.pos);
        ASSERT_EQ(out.count(), 1);
        const zq::PathTrace::PntLight& p = out.data[0];
        EXPECT_TRUE(p.on);
        EXPECT_EQ(p.color.g, 0.25f);
        EXPECT_EQ(p.intensity, 0.5f);
        EXPECT_EQ(p.shadow, 1.0f);
        if (c.pitch == 20) {
            const Vec3 q = p.position;
            EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), 1200.0, 1e-2);
            continue;
        }
        EXPECT_NEAR(p.position.x, c.want.x, 1e-2) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(p.position.y, c.want.y, 1e-2) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(p.position.z, c.want.z, 1e-2) << c.pitch << " " << c.yaw;
    }
}

TEST(CoreRenderDefaultsTest, SettingsStartAsTheEditorShowsThem) {
    ScriptedTool t;
    EXPECT_EQ(t.canvasSize[0], 640);
    EXPECT_EQ(t.canvasSize[1], 480);
    EXPECT_FLOAT_EQ(t.canvasColor[3], 128 / 255.0f);
    EXPECT_EQ(t.canvasColor[0], 1.0f);
    EXPECT_TRUE(t.ground.visible);
    EXPECT_EQ(t.ground.normal.y, 1.0f);
    EXPECT_EQ(t.ambient.intensity, 0.5f);
    EXPECT_EQ(t.ambient.shadow, 0.8f);
    ASSERT_EQ(t.lights.count(), 1);
    EXPECT_EQ(t.lights.data[0].pitch, 20);
    EXPECT_EQ(t.lights.data[0].yaw, 20);
    EXPECT_EQ(t.lights.data[0].shadow, 1.0f);
    EXPECT_EQ(t.vignette, 0.0f);
}

}  // namespace

namespace {

TEST(CoreRenderCanvasTest, TypedCanvasSizesAreClampedTo64To1024) {
    const struct {
        int in[2], out[2];
    } cases[] = {{{2000, 10}, {1024, 64}}, {{64, 1024}, {64, 1024}}, {{-5, 500}, {64, 500}}, {{1025, 63}, {1024, 64}}};
    for (const auto& c : cases) {
        int size[2] = {c.in[0], c.in[1]};
        clampCanvasSize(size);
        EXPECT_EQ(size[0], c.out[0]) << c.in[0];
        EXPECT_EQ(size[1], c.out[1]) << c.in[1];
    }
}

}  // namespace
