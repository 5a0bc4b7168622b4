// UnitBone.h - the skeleton editor, the bone tool (UnitToolId::Bone).
//
// Its panel shows the bone list in place of the palette (or, while the unit
// has no skeleton, the template chooser) and, while a bone is selected, the
// bone window (UnitBonePanel). Its view draws every bone over the scene: the
// root as a square marker at its tail, the other bones as a circle at the
// tail and an eight-sided spindle from head to tail.
//
// A right press selects the bone whose tail (or, 5 pixels dearer, whose
// middle part) lies nearest the cursor within 20 pixels. A selected bone
// shows a three-axis handle at its tail (or, when picked by its middle, at
// its centre); a left or middle press on a handle and a drag move the tail
// (or the whole bone) along that axis in steps of 0.5. A middle drag of the
// tail handle pulls a new child bone out of the tail once the tail would
// move by more than 0.4. Each drag is one undo step at most; it is applied
// once per frame in drawView and ends with any mouse-button event, or when no
// button is held any more (a release taken by the GUI layer).
//
// Bones live in the unit's coordinates; the view pose maps them to camera
// space. Cursor positions are view pixels (MainWindow::getViewCursor).
#pragma once

#include "document/Bone.h"
#include "unit/UnitUtil.h"
#include "zq/CamParam.h"
#include "zq/Mat.h"
#include "zq/Vec.h"

class Model;

class UnitBone : public UnitUtil, public virtual CoreIF {
public:
    // What the tool keeps between events; resetRecord puts it back as at start-up.
    struct Record {
        bool boneBodyPicked = false;    // the selection came from the bone's middle part
        bool boneExtrudeArmed = false;  // the press was a middle press on the tail handle
        bool boneUndoPending = false;   // the drag's next change pushes an undo step
        zq::Vec2 bonePressCursor = {0, 0};
        int active = 0;  // 1 when the last press picked a handle: the handle's sign
        zq::Vec2 startCursor = {0, 0};
        zq::Vec3 startPoint = zq::Vec3(0, 0, 0);  // the handle's base point at the press
        zq::Vec3 point = zq::Vec3(0, 0, 0);       // the base point as moved by the drag
        zq::CamParam cam = {};                    // the view's intrinsics at the press
        zq::Mat viewMatrix;                       // 4 x 4, unit to camera space, at the press
        double scale = 1.0;                       // drag gain
        int handle = -1;                          // held axis 0 X, 1 Y, 2 Z; -1 none

        void reset() { *this = Record(); }
    };
    static Record record;

    void resetRecord() override { record.reset(); }
    void enter() override;
    void drawPanel() override;
    void drawView() override;
    void onMouseButton(const ToolEvent& e) override;

    // Resets the skeleton and, for template 0 "basic" or 1 "human", builds
    // it; the human template is scaled by the layer's height (1 without one).
    static void applyTemplate(Skeleton& skeleton, int index, const Model* layer);
    // The same for a layer `layerHeight` voxels high (20 scales by 1).
    static void applyTemplateAt(Skeleton& skeleton, int index, int layerHeight);

    // A press of button (GLFW) at the cursor under the view: selects a bone
    // (right) or takes a handle of the selected bone (left, middle).
    static void press(int button, const float cursor[2], const zq::CamParam& camera, const ViewPose& v);
    // The bone a right press at the cursor selects (null for none) and
    // whether it was found by its middle part.
    static Bone* pickBone(Skeleton& skeleton, const ViewPose& v, const zq::CamParam& camera, const float cursor[2],
                          bool* body);

    static void beginHandleDrag(const zq::CamParam& camera, const zq::Mat& matrix, const zq::Vec3& base,
                                double gain);
    // The handle axis within 8 pixels of the cursor (-1 none); starts the drag.
    static int pickGizmoAxisPoint(const float cursor[2]);
    // The base point moved along the held axis by the cursor, in 0.5 steps.
    static zq::Vec3 dragHandle(const float cursor[2]);
    // One frame of a drag: moves, extrudes and records the undo step.
    static void applyDrag(const float cursor[2]);

    static void drawBone(const ViewPose& v, const Bone& bone, zq::Col3 shape, zq::Col3 marker);
    static void drawMarker(const zq::CamParam& camera, const ViewPose& v, zq::Col3 colour, const zq::Vec3& p);

private:
    static Bone* extrudeChild(const float cursor[2]);
};

// The two ends of a camera-space segment in the image plane: x / z and y / z
// in perspective, x and y otherwise.
void projectedSegment(const zq::Vec3& a, const zq::Vec3& b, bool perspective, zq::Vec2 out[2]);
