// StageFixture.h - a fresh stage document for the stage tool tests, without
// a window: the stage ring reset to one stage holding `units` empty units
// (48 x 48 x 48 boxes), an ImGui context for the tools' IO checks, the pick
// records set by hand, and the shared state put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "support/ImGuiHarness.h"
#include "stage/StagPickState.h"
#include "zq/Vec.h"

class Stage;

namespace support {

class StageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The document's stage (the current slot of the stage ring).
    static Stage& stage();
    // Makes the stage hold n units (n >= 1) and no layouts, at ring step 0.
    static void resetStage(int units);
    // Appends a layout of unit u at position p; returns its index.
    static int addLayout(int unit, const zq::Vec3& p);
    // A valid pick record over layout id (-1: the ground) at world point p.
    static StagPick pickAt(const zq::Vec3& p, int id);
    // Sets hover, and press when given (else press is cleared), as the
    // controller leaves them before a tool sees a button event.
    static void setPicks(const StagPick& hover, const StagPick* press);
    // Holds (or releases) either Control key in the window's key state.
    static void holdCtrl(bool held);
    // The ImGui context of the test.
    ImGuiHarness& gui() { return *gui_; }

private:
    ImGuiHarness* gui_ = nullptr;
};

}  // namespace support
