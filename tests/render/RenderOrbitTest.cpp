// The unit render tool driven frame by frame in a GL context while the view
// is orbited: passes run on the pass thread while the main thread moves the
// camera, redraws the canvas and the preview, edits the settings as the
// panels do, draws the panels and takes pictures over. Built with ZEVRA_TSAN
// (scripts/tsan.sh) this shows any value both threads touch without an
// atomic, a snapshot or the render lock.
//
// So that the view surely moves while a pass is in flight, whatever the
// machine's speed, the tool holds each composing pass in its post-process
// until the main thread has orbited for a few frames.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/CtrlUtil.h"
#include "app/MainWindow.h"
#include "document/RenderWorker.h"
#include "render/UnitRender.h"
#include "support/DrawFixtures.h"
#include "support/ImGuiHarness.h"
#include "unit/UnitMain.h"
#include "zq/Quat.h"

namespace {

// The unit render tool whose composing passes wait in the post-process
// until released, while holding is on.
class GatedRender : public UnitRender {
public:
    void onImage(zq::Mem2<zq::Col4>& picture, const PassJob& job) override {
        UnitRender::onImage(picture, job);
        std::unique_lock<std::mutex> g(m);
        inside = true;
        cv.wait_for(g, std::chrono::seconds(30), [this] { return open || !hold; });
        open = false;
        inside = false;
        cv.notify_all();
    }
    bool passHeld() {
        std::lock_guard<std::mutex> g(m);
        return inside;
    }
    void stopHolding() {
        std::lock_guard<std::mutex> g(m);
        hold = false;
        cv.notify_all();
    }
    // Lets the held pass go on and waits until it has left the post-process.
    void release() {
        std::unique_lock<std::mutex> g(m);
        if (!inside) return;
        open = true;
        cv.notify_all();
        cv.wait(g, [this] { return !inside; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool hold = true;
    bool inside = false;
    bool open = false;
};

class RenderOrbitTest : public support::DrawTest {};

TEST_F(RenderOrbitTest, OrbitingWhilePassesRunTakesOverOnlyPicturesOfTheCanvas) {
    glfwSetWindowSize(glfwGetCurrentContext(), 1150, 760);
    resetDocumentState();
    UnitMain::makeDefaultModel();
    MainWindow& w = MainWindow::instance();
    static GatedRender tool;
    tool.canvasSize[0] = 320;
    tool.canvasSize[1] = 240;
    const CoreRender::LightData second;
    if (tool.lights.count() < 2) tool.lights.append(&second, 1);
    ImGuiHarness gui;
    tool.enter();

    int orbitWhileBusy = 0, frames = 0, pictures = 0;
    auto frame = [&](bool orbit) {
        if (orbit) {
            // A turn about the pivot (the origin) with the left button held.
            CoreData::shell.view.rot = zq::unitQuat(zq::mulQuat(CoreData::shell.view.rot, zq::quatRotY(0.03)));
            w.mouseLeft.action = 1;
            CoreData::shell.changeWord = CoreData::ChangeView;
            if (RenderWorker::busy) ++orbitWhileBusy;
        } else {
            w.mouseLeft.action = 0;
            CoreData::shell.changeWord = 0;
        }
        // What the panels change between passes.
        tool.vignette = float(frames % 5) / 5.0f;
        tool.canvasColor[0] = float(frames % 3) / 3.0f;
        tool.lights.data[0].intensity = float(frames % 4) / 4.0f;
        tool.ambient.shadow = float(frames % 7) / 7.0f;
        gui.newFrame();
        tool.drawPanel();
        tool.drawView();
        gui.endFrame();
        CoreData::shell.changeWord = 0;
        ++frames;
        if (tool.shown.count() > 0) {
            ++pictures;
            EXPECT_EQ(tool.shown.dims[0], 320);
            EXPECT_EQ(tool.shown.dims[1], 240);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };

    // Still frames until a pass is held, four orbit frames over it, release;
    // the still frames in between also hand pictures over.
    for (int round = 0; round < 6; ++round) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!tool.passHeld() && std::chrono::steady_clock::now() < deadline) frame(false);
        ASSERT_TRUE(tool.passHeld()) << "round " << round;
        for (int i = 0; i < 4; ++i) frame(true);
        tool.release();
    }
    // Then, passes no longer held, still frames until a picture of the last
    // view is on display.
    tool.stopHolding();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pictures = 0;
    while (pictures == 0 && std::chrono::steady_clock::now() < deadline) frame(false);
    CoreRender::waitIdle();
    EXPECT_GE(orbitWhileBusy, 24) << "the view moved while a pass ran";
    EXPECT_GT(pictures, 0);
    EXPECT_TRUE(tool.hasImage);
    RenderWorker::stopRendering();
}

}  // namespace
