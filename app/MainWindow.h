// MainWindow.h - the one application window.
//
// Start-up (init): GUI resources and style, both controllers, the starting
// mode. Each focused frame (display -> drawFrame): apply a requested
// controller change, then a requested tool change; draw the side window; when
// the side window asked for a change, end the frame there; otherwise clear the
// view, compute the change word against the previous full frame's snapshot,
// and have the current controller draw the tool panel and the 3-D view. The
// pop-up table is drawn at the end of every focused frame. A frame without
// the focus draws nothing (after a file dialog the window takes the focus
// back: takeFocusBack), unless the system asked for the window to be
// painted again (BaseWindow::repainting): then it draws the picture as it
// stands (drawPicture), and still applies no request, opens and answers no
// pop-up and takes no input. Input that ImGui leaves goes to the current
// controller. Closing the window with unsaved changes asks first.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/BaseWindow.h"
#include "app/CoreData.h"
#include "app/CtrlData.h"
#include "app/WindowState.h"
#include "zq/FrameBuffer.h"
#include "zq/Mem.h"

// The previous full frame's state, against which the change word is computed.
struct FrameSnapshot {
    ViewPose view;
    int layerIndex = -1;
    int historyCurrent = -1;
    zq::Mem1<zq::Material> palette;
    UnitViewOptions options;
    unsigned char edge = 0;
    unsigned char grid = 0;
};

// The window's rectangles, project path and input window are its
// WindowState (WindowState.h), which the shell's lower files read; the
// window hands itself over as the input window when it is made.
class MainWindow : public zq::BaseWindowIMGUI,
                   public virtual CtrlData,
                   public virtual CoreData,
                   public WindowState {
public:
    MainWindow();
    static MainWindow& instance();
    static FrameSnapshot prevFrame;

    // Sets the viewport to the view rectangle and shows the colour texture of
    // a view-sized target (its single-sample picture) there, texel for pixel,
    // in the window's framebuffer; the framebuffer bindings are restored.
    // An opaque picture (FrameBuffer::opaqueColor) is queued on the GUI's
    // background draw list and drawn when the GUI renders, beneath its
    // windows and over anything drawn to the window before then, in the state
    // of the GUI's own images: the GL driver then needs no program of its own
    // for it, which a software driver would compile in the first frame;
    // `frame.color` must stay as it is until then. Any other picture, or one
    // shown outside a GUI frame, is drawn at once, replacing what is there.
    // An empty target shows nothing.
    static void showInView(const zq::FrameBuffer& frame);

    static void resetSnapshot();
    // The change word of this frame; refreshes the snapshot.
    static int computeChangeWord();

    void init() override;
    void display() override;
    // A camera animation, a pending controller or tool switch, a key or
    // button held while a field takes text, an ImGui item held active under
    // a mouse button (itemHeld), or a frame asked for by a tool
    // (frameWanted) keeps the loop drawing.
    bool wantsFrame() override;
    // A field left active is drawn again when its caret blinks (CaretBlink.h),
    // timed from the start of the last frame drawn.
    bool frameDue() override;
    double frameStart = 0;
    // An idle window gives back what it can make again: each registered
    // release runs (the modes' multisampled view buffers and pick
    // pictures), the GL driver finishes its queued work (a software driver
    // frees deleted textures only then), the mesher's working memory goes,
    // and the freed large blocks kept for reuse and the heap's free memory
    // go back to the system.
    void releaseIdleMemory() override;
    // Runs the registered restores (what the first input after the release
    // may need as it was), in the window's GL context.
    void restoreAfterIdle() override;
    // Registers a release for releaseIdleMemory, and the restore, if any,
    // that makes again at the first input what it freed.
    static void addIdleRelease(std::function<void()> release, std::function<void()> restore = nullptr);
    // The body of a focused frame: requests applied, the side window, then,
    // unless the side window asked for a switch, the tool panel and the view.
    void drawFrame();
    // The picture as it stands, for a repaint without the focus: the side
    // window, the tool panel, the view and the pop-ups already open, with
    // no request applied (a pending one stays pending) and no pop-up opened.
    void drawPicture();
    void initGui();
    // Closing with unsaved changes asks "quit without saving ?" first and
    // stays open until "ok"; a second Ctrl+C while the question waits ends
    // the program as SIGTERM does (QuitGuard.h).
    bool closeAllowed(CloseCause cause) override;
    // Run when a file dialog has been answered (FileDialog.h): the window
    // takes the input focus back, which the dialog held and which without a
    // window manager falls to the root window, and asks for a frame, so that
    // what follows the dialog (a message) is drawn and input is heard.
    void takeFocusBack();

    // While a gesture of the view is held (ViewGesture.h) every mouse button
    // goes to it: the GUI layer takes none. A press or wheel turn that the
    // GUI layer leaves first ends the typing in a field (FieldScope.h).
    bool captureMouseButton(int button, int action, int mods) override;
    void onMouseButton(int button, int action, int mods) override;
    void onCursor(double x, double y) override;
    void onScroll(double dx, double dy) override;
    void onKey(int key, int scancode, int action, int mods) override;
    void onDrop(int count, const char** paths) override;

private:
    void applyRequests();
    void drawSideWindow();
    void drawToolAndView();
    // ImGui's Ctrl and Shift flags last one frame: they are set again by the
    // next key event ImGui hears.
    static void clearGuiModifiers();
};

