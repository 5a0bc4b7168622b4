// CoreView.h - the camera base of every tool and controller.
//
// One process-wide camera, CoreData::shell.view, is navigated here: orbit, pan and
// wheel zoom from the window's input state, a short camera animation towards
// a target pose and pivot, default poses that frame a box, a layer or a unit,
// and axis views. Camera space: eye at the origin, +X right, +Y down, +Z
// forward; the view pose maps world to camera. T(v) is the translation {I, v}.
#pragma once

#include "app/CoreData.h"
#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Pose.h"

class Model;
class Unit;
namespace zq {
class BaseWindow;
}

class CoreView : public virtual CoreData {
public:
    // The home view: the default pose of a 48^3 box, pivot at the origin,
    // the current projection kind.
    virtual ViewPose homePose();

    static zq::Pose getDefaultPose(const int size[3]);
    static zq::Pose fitView(const Unit& unit);
    static zq::Pose getModelViewPose(const Model& model);
    static zq::Pose turnViewAround(const zq::Pose& v, const zq::Vec3& pivot);
    static zq::Pose setAxisView(const zq::Pose& v, const zq::Vec3& pivot, int axis);

    // One navigation step from the main window's input state.
    static void onMouse(int rotationLock);
    static void onMouse(int rotationLock, zq::BaseWindow& input);
    // Pan (middle drag), rotate (left drag) and zoom (wheel) of v about the
    // pivot pose P = T(-pivot). Refuses a pivot behind the camera.
    static bool mouseToPose(zq::Pose& v, const zq::BaseWindow& input, const zq::CamParam& K, double scale,
                            const zq::Pose& P);

    static void animateCameraTo(const zq::Pose* target, const zq::Vec3* pivot, int frames);
    // Slides the camera-space point v onto the view axis at the pivot's
    // depth, making its world point the pivot (over 25 frames).
    static void movePivotTo(const zq::Vec3& v);
    static void stepCameraAnimation();
    static bool isCameraAnimating() { return shell.animFrames >= 0; }

    void drawViewPanel();
};

zq::Pose viewPoseOf(const ViewPose& v);
void interpolateCamera(ViewPose& view, const zq::Pose& target, const zq::Vec3& targetPivot, int framesLeft);

// Intrinsics of a view: f = 1.8 min(w, h), divided by the pivot's depth when
// orthographic, so switching projection keeps the pivot's plane at one scale.
zq::CamParam makeCamParam(bool perspective, const int size[2], double depth);
zq::CamParam makeViewCamParam(const ViewPose& view, const int* size = nullptr);

double hiDpiScale();
zq::Mat imageViewMatrix(int w, int h, const float pan[2], double zoom);
