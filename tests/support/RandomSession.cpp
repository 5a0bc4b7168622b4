#include "support/RandomSession.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "app/CoreView.h"
#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/FileDialog.h"
#include "app/Gizmo.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/StageDraw.h"
#include "app/ToolRegistry.h"
#include "document/ProjectFile.h"
#include "stage/StagLayoutTool.h"
#include "stage/StagUtil.h"
#include "support/DocumentHash.h"
#include "support/PanelProbe.h"
#include "support/XInput.h"
#include "unit/BoxGizmo.h"
#include "unit/UnitBlock.h"
#include "unit/UnitBone.h"
#include "unit/UnitCut.h"
#include "unit/UnitDraw.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPen.h"
#include "unit/UnitPalettePanel.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace support {

int64_t RandomSession::frameCount_ = 0;
double RandomSession::frameSeconds_ = 0;

namespace {

using Kind = RandomSession::Kind;

// splitmix64: the sequence of a seed is the same on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t u32() { return uint32_t(next() >> 32); }

private:
    uint64_t s_;
};

struct Weight {
    Kind kind;
    int weight;
    const char* name;
};

constexpr Weight kWeights[] = {
    {Kind::Move, 12, "move"},          {Kind::Arrow, 2, "arrow"},         {Kind::ArrowDrag, 6, "arrow drag"},
    {Kind::Press, 6, "press"},         {Kind::Release, 6, "release"},     {Kind::Click, 10, "click"},
    {Kind::Drag, 10, "drag"},          {Kind::Modifier, 5, "modifier"},   {Kind::Wheel, 4, "wheel"},
    {Kind::ToolKey, 9, "tool key"},    {Kind::Undo, 5, "ctrl+z"},         {Kind::Redo, 3, "ctrl+y"},
    {Kind::Save, 3, "ctrl+s"},         {Kind::Enter, 4, "enter"},         {Kind::Erase, 1, "delete"},
    {Kind::Clipboard, 2, "clipboard"}, {Kind::ModeBar, 2, "mode bar"},    {Kind::ToolButton, 3, "tool button"},
    {Kind::PanelItem, 5, "panel item"}, {Kind::MainButton, 4, "main button"}, {Kind::Drop, 1, "drop"},
    {Kind::Idle, 2, "idle"},
};

const char* kindName(Kind k) {
    for (const Weight& w : kWeights)
        if (w.kind == k) return w.name;
    return "?";
}

// Inputs that may share the frame of the next input.
bool mayShareFrame(Kind k) {
    return k == Kind::Move || k == Kind::Press || k == Kind::Release || k == Kind::Modifier || k == Kind::Click;
}

constexpr int kModifierKeys[5] = {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT_ALT, GLFW_KEY_E,
                                  GLFW_KEY_SPACE};
const char* const kModifierNames[5] = {"shift", "ctrl", "alt", "e", "space"};

double fraction(uint32_t v) { return (v & 0xFFFF) / 65536.0; }

MainWindow& win() { return MainWindow::instance(); }

bool stageMode() { return CtrlData::currentController == controllerOfMode(1); }

std::string toolName(const CoreIF* tool) {
    std::ostringstream s;
    for (int i = 0; i < kUnitToolCount; ++i)
        if (tool == unitTool(i)) s << 'u' << i;
    for (int i = 0; i < kStageToolCount; ++i)
        if (tool == stageTool(i)) s << 's' << i;
    return s.str();
}

std::string describe(const RandomSession::Input& in) {
    std::ostringstream s;
    s << kindName(in.kind) << " [" << in.a << "," << in.b << "," << in.c << "]";
    return s.str();
}

// Writes the project file dropped by the sequences: two units (one of two
// layers) and a layout, so that a replacing drop leads to stage mode.
void writeFixture(const std::string& path) {
    Stage stage;
    stage.reset();
    Unit& a = **stage.currentUnit();
    Model& m = **a.detachLayer(0);
    for (int z = 18; z < 30; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 10; x < 38; ++x) {
                const int i = m.index(x, y, z);
                m.state.data[i] = 127;
                m.color.data[i] = short(2 + (x / 4) % 3);
            }
    a.setPaletteRGBA(2, {200, 40, 40, 255});
    a.setPaletteRGBA(3, {40, 200, 40, 255});
    a.setPaletteRGBA(4, {40, 40, 200, 255});
    a.addLayer(-1);
    Model& second = **a.detachLayer(1);
    for (int z = 20; z < 28; ++z)
        for (int y = 10; y < 18; ++y)
            for (int x = 20; x < 28; ++x) {
                second.state.data[second.index(x, y, z)] = 127;
                second.color.data[second.index(x, y, z)] = 3;
            }
    stage.addUnit(-1);
    Unit& b = **stage.currentUnit();
    Model& c = **b.detachLayer(0);
    for (int z = 16; z < 32; ++z)
        for (int y = 0; y < 24; y += 2)
            for (int x = 16; x < 32; ++x) c.state.data[c.index(x, y, z)] = 127, c.color.data[c.index(x, y, z)] = 0;
    stage.insertLayout(-1);
    stage.layout(0)->assign(stage.units.data[0], zq::Transform(), "");
    stage.layout(0)->transform.pos = zq::Vec3(8, 0, -4);
    saveDocument(path.c_str(), stage);
}

}  // namespace

RandomSession::RandomSession() {
    savePath_ = dir_.file("saved.zvr");
    fixturePath_ = dir_.file("dropped.zvr");
    writeFixture(fixturePath_);
    const std::string save = savePath_, fixture = fixturePath_, png = dir_.file("render.png");
    setFileDialogHook([save, fixture, png](const FileDialogRequest& r) -> FileDialogAnswer {
        const bool zvr = std::find(r.patterns.begin(), r.patterns.end(), "*.zvr") != r.patterns.end();
        const bool pngs = std::find(r.patterns.begin(), r.patterns.end(), "*.png") != r.patterns.end();
        if (zvr) return r.save ? save : fixture;
        if (pngs && r.save) return png;
        return std::nullopt;
    });
}

RandomSession::~RandomSession() { setFileDialogHook(nullptr); }

std::vector<RandomSession::Input> RandomSession::make(uint64_t seed, int count) {
    Rng rng(seed * 0x2545F4914F6CDD1Dull + 0x1234567ull);
    int total = 0;
    for (const Weight& w : kWeights) total += w.weight;
    std::vector<Input> list;
    for (int i = 0; i < count; ++i) {
        int r = int(rng.u32() % uint32_t(total));
        Kind kind = Kind::Idle;
        for (const Weight& w : kWeights) {
            if (r < w.weight) {
                kind = w.kind;
                break;
            }
            r -= w.weight;
        }
        Input in{kind, rng.u32(), rng.u32(), rng.u32(), 1};
        const uint32_t f = rng.u32() % 10;
        in.frames = f == 0 && mayShareFrame(kind) ? 0 : f >= 8 ? 2 : 1;
        // The document is looked at before an input that may change the
        // mode: the input before it does not share its frame.
        const bool switches = kind == Kind::ModeBar || kind == Kind::Drop || kind == Kind::PanelItem;
        if (switches && !list.empty() && list.back().frames == 0) list.back().frames = 1;
        list.push_back(in);
    }
    return list;
}

// Input ------------------------------------------------------------------------

void RandomSession::frames(int n) {
    for (int i = 0; i < n; ++i) {
        ++frameCount_;
        GLFWwindow* w = win().window;
        for (int k = 0; k < 50 && !glfwGetWindowAttrib(w, GLFW_FOCUSED); ++k) {
            glfwFocusWindow(w);
            glfwPollEvents();
        }
        const auto t0 = std::chrono::steady_clock::now();
        win().frame();
        frameSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

void RandomSession::pointerTo(double x, double y) {
    // GLFW reports no move of its own warp; the window hears of the pointer
    // outside it only while a button is held.
    glfwSetCursorPos(win().window, x, y);
    int W = 0, H = 0;
    glfwGetWindowSize(win().window, &W, &H);
    const bool inside = x >= 0 && y >= 0 && x < W && y < H;
    if (inside || held_[0] || held_[1] || held_[2]) win().handleCursor(x, y);
}

void RandomSession::moveAlong(double x, double y, int steps) {
    const double x0 = win().cursor[0], y0 = win().cursor[1];
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        pointerTo(std::round(x0 + (x - x0) * t), std::round(y0 + (y - y0) * t));
        if (i < steps) frames(1);
    }
}

void RandomSession::button(int b, bool press) {
    held_[b] = press;
    XInput::button(b, press);
}

void RandomSession::keyStroke(int key, int extraMods) {
    const bool ctrl = (extraMods & GLFW_MOD_CONTROL) && !keyDown_[1];
    if (ctrl) XInput::key(GLFW_KEY_LEFT_CONTROL, true);
    XInput::stroke(key);
    if (ctrl) XInput::key(GLFW_KEY_LEFT_CONTROL, false);
}

void RandomSession::modifier(int which) {
    keyDown_[which] = !keyDown_[which];
    XInput::key(kModifierKeys[which], keyDown_[which]);
}

void RandomSession::targetPoint(uint32_t a, uint32_t b, double out[2]) {
    const std::array<int, 4> v = MainWindow::getViewRect();
    const std::array<int, 4> p = MainWindow::getPanelRect();
    const double fx = fraction(b), fy = fraction(b >> 16);
    const uint32_t r = a % 100;
    if (r < 45) {
        double lo[2] = {v[0] + v[2] * 0.25, v[1] + v[3] * 0.25}, hi[2] = {v[0] + v[2] * 0.75, v[1] + v[3] * 0.75};
        if (!stageMode()) {
            // The current layer's solid voxels as the view shows them.
            const Model& layer = *currentUnit().currentLayer();
            IntBox box = UnitSelect::boundsOfBlock(layer);
            if (boxEmpty(box)) box = {0, 0, 0, layer.size[0], layer.size[1], layer.size[2]};
            BoxGizmo g;
            g.beginOnLayer(CoreData::view, layer, box);
            lo[0] = lo[1] = 1e9;
            hi[0] = hi[1] = -1e9;
            for (int k = 0; k < 8; ++k) {
                const zq::Vec3 c(box[0] - 0.5 + ((k & 1) ? box[3] : 0), box[1] - 0.5 + ((k & 2) ? box[4] : 0),
                                 box[2] - 0.5 + ((k & 4) ? box[5] : 0));
                const zq::Vec3 q = zq::Mat::mulVec(g.view, c);
                if (q.z <= 0.01) continue;
                float px[2];
                projectToPixel(g.cam, q, px);
                for (int i = 0; i < 2; ++i) {
                    const double w = px[i] + v[i];
                    lo[i] = std::min(lo[i], w);
                    hi[i] = std::max(hi[i], w);
                }
            }
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::clamp(lo[i], double(v[i]), double(v[i] + v[2 + i] - 1));
                hi[i] = std::clamp(hi[i], lo[i], double(v[i] + v[2 + i] - 1));
            }
        }
        out[0] = lo[0] + (hi[0] - lo[0]) * fx;
        out[1] = lo[1] + (hi[1] - lo[1]) * fy;
    } else if (r < 70) {
        out[0] = v[0] + v[2] * fx;
        out[1] = v[1] + v[3] * fy;
    } else if (r < 85) {
        out[0] = p[0] + p[2] * fx;
        out[1] = p[1] + p[3] * fy;
    } else if (r < 89) {
        ImRect o;
        if (!PanelProbe::windowRect("option", o)) o = ImRect(float(v[0] + v[2] - 220), float(v[1]), float(v[0] + v[2]), float(v[1] + 40));
        out[0] = o.Min.x + (o.Max.x - o.Min.x) * fx;
        out[1] = o.Min.y + (o.Max.y - o.Min.y) * fy;
    } else if (r < 94) {
        // Outside the view and the panels: the margins, the gap between
        // panel and view, or beyond the window.
        int W = 0, H = 0;
        glfwGetWindowSize(win().window, &W, &H);
        switch (b % 5) {
            case 0: out[0] = 2, out[1] = H * fy; break;
            case 1: out[0] = 213 + 3 * fx, out[1] = H * fy; break;
            case 2: out[0] = W * fx, out[1] = 2; break;
            case 3: out[0] = W - 2, out[1] = H * fy; break;
            default: out[0] = W + 20 + 40 * fx, out[1] = H * fy - 30; break;
        }
    } else {
        // Along the edge of the view, a pixel inside or outside it.
        const int side = int(b % 4);
        const double along = fraction(b >> 8), off = ((b >> 30) & 1) ? -1 : 0;
        if (side == 0) out[0] = v[0] + off, out[1] = v[1] + v[3] * along;
        if (side == 1) out[0] = v[0] + v[2] - 1 - off, out[1] = v[1] + v[3] * along;
        if (side == 2) out[0] = v[0] + v[2] * along, out[1] = v[1] + off;
        if (side == 3) out[0] = v[0] + v[2] * along, out[1] = v[1] + v[3] - 1 - off;
    }
    out[0] = std::round(out[0]);
    out[1] = std::round(out[1]);
}

bool RandomSession::arrowPoint(uint32_t a, double out[2]) {
    const std::array<int, 4> v = MainWindow::getViewRect();
    const int axis = int(a % 3);
    const double t = 0.35 + 0.5 * fraction(a >> 8);
    float px[2];
    if (!stageMode()) {
        IntBox box;
        if (CoreData::currentTool == unitTool(9) && UnitSelect::state >= 0)
            box = UnitSelect::state == 1 ? UnitSelect::selectParams.floatBox : UnitSelect::selectParams.selBox;
        else if (CoreData::currentTool == unitTool(5) && floatingLayer)
            box = UnitPrim::params.box;
        else
            return false;
        BoxGizmo g;
        g.beginOnLayer(CoreData::view, *currentUnit().currentLayer(), box);
        const zq::Vec3 c = regionCentre(box.data());
        const zq::Line3 l = BoxGizmo::handleEnds(box, axis, 1, gizmoScale(g.cam, g.view, c));
        const zq::Vec3 q = zq::addVec(zq::scaleVec(l.p[0], 1 - t), zq::scaleVec(l.p[1], t));
        projectToPixel(g.cam, zq::Mat::mulVec(g.view, q), px);
        if (g.pick(px) < 0) return false;
    } else {
        Stage& stage = *stageHistory.current();
        const bool layoutTool = CoreData::currentTool == stageTool(1) || CoreData::currentTool == stageTool(2);
        const bool selected = stage.layoutIndex >= 0 && stage.layoutIndex < stage.layouts.count();
        if (!layoutTool || !selected || !stage.currentLayout()->unit) return false;
        const Layout& l = *stage.currentLayout();
        const zq::CamParam cam = makeViewCamParam(CoreData::view);
        const zq::Mat M = StagLayoutTool::gizmoMatrix(liftedTransform(l, false));
        const UnitBox box = getUnitBox(*l.unit);
        const zq::Vec3 c = zq::scaleVec(zq::addVec(box.min, box.max), 0.5);
        const zq::Line3 e = gizmoHandleEndsBox(box, axis, 1, gizmoScale(cam, M, c));
        const zq::Vec3 q = zq::addVec(zq::scaleVec(e.p[0], 1 - t), zq::scaleVec(e.p[1], t));
        projectToPixel(cam, zq::Mat::mulVec(M, q), px);
        if (StagLayoutTool::pickGizmoAxisBox(cam, M, box, px) < 0) return false;
    }
    out[0] = std::round(v[0] + px[0]);
    out[1] = std::round(v[1] + px[1]);
    return out[0] >= v[0] && out[0] < v[0] + v[2] && out[1] >= v[1] && out[1] < v[1] + v[3];
}

void RandomSession::clickAt(double x, double y, int mouseButton) {
    // A button held down is let go first, where the pointer is.
    if (held_[mouseButton]) {
        button(mouseButton, false);
        frames(1);
    }
    pointerTo(std::round(x), std::round(y));
    frames(1);
    button(mouseButton, true);
    frames(1);
    button(mouseButton, false);
}

bool RandomSession::clickItemIn(const char* window, float yFrom, float yTo, uint32_t pick, int mouseButton) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    ImRect r;
    if (!PanelProbe::ready() || !PanelProbe::windowRect(window, r)) return false;
    const float top = yFrom >= 0 ? r.Min.y + yFrom : r.Max.y + yFrom;
    const float bottom = yTo > 0 ? std::min(r.Max.y, r.Min.y + yTo) : r.Max.y + yTo;
    const ImRect band(r.Min.x, std::max(top, r.Min.y), r.Max.x, bottom);
    const std::vector<PanelProbe::Item> items = PanelProbe::sweep(band, 12, 10);
    double x, y;
    if (items.empty()) {
        x = band.Min.x + (band.Max.x - band.Min.x) * fraction(pick);
        y = band.Min.y + (band.Max.y - band.Min.y) * fraction(pick >> 16);
    } else {
        const PanelProbe::Item& it = items[pick % items.size()];
        x = it.x, y = it.y;
    }
    clickAt(x, y, mouseButton);
    return !items.empty();
}

bool RandomSession::clickLabel(const char* window, const char* label, float height) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w || !w->Active || !PanelProbe::ready()) return false;
    const ImGuiID id = ImHashStr(label, 0, w->ID);
    const ImGuiID barId = ImHashStr(label, 0, ImHashStr("##menubar", 0, w->ID));
    ImRect r = w->Rect();
    if (height > 0) r.Max.y = std::min(r.Max.y, r.Min.y + height);
    for (const PanelProbe::Item& it : PanelProbe::sweep(r, 12, 8)) {
        if (it.id != id && it.id != barId) continue;
        clickAt(it.x, it.y, 0);
        return true;
    }
    return false;
}

void RandomSession::answerPopup(uint32_t choice) {
    frames(1);
    const uint32_t c = choice % 10;
    if (c == 9) return;  // left open
    for (const char* name : {"##message", "drag and drop"}) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        if (w && w->Active) {
            clickLabel(name, c < 8 ? "ok##message" : "cancel##message");
            return;
        }
    }
}

void RandomSession::note(const std::string& s) {
    log_.push_back(s);
    if (!options_.print) return;
    std::printf("  %s\n", s.c_str());
    std::fflush(stdout);
}

bool RandomSession::questionOrMenuOpen() {
    if (ImGui::GetTopMostPopupModal()) return true;
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
        if (p.Window && std::strncmp(p.Window->Name, "##Menu_", 7) == 0) return true;
    return false;
}

InteractionChecker::Input RandomSession::inputClass(const Input& in, bool heldBefore, bool popupBefore) const {
    using I = InteractionChecker::Input;
    // An input given while a question or a menu is open may answer it or
    // choose one of its items: a dropped, chosen or new file may then replace
    // the document (and bring the other mode).
    const bool mayAnswer = in.kind != Kind::Undo && in.kind != Kind::Redo && in.kind != Kind::Wheel;
    if (popupBefore && mayAnswer) return I::Document;
    switch (in.kind) {
        case Kind::Move:
        case Kind::Arrow:
        case Kind::Idle: return heldBefore ? I::Other : I::Quiet;
        case Kind::Wheel: return I::Wheel;
        case Kind::Undo: return I::Undo;
        case Kind::Redo: return I::Redo;
        case Kind::Drop:
        case Kind::PanelItem: return I::Document;
        default: return I::Other;
    }
}

int RandomSession::panelClickButton(const Input& in) {
    switch (in.kind) {
        case Kind::ModeBar:
        case Kind::MainButton:
        case Kind::ToolButton:
        case Kind::Drop: return 0;  // the drop's question is answered with a left click
        case Kind::PanelItem: return in.c % 8 == 0 ? 1 : 0;
        default: return -1;
    }
}

void RandomSession::give(const Input& in) {
    std::ostringstream what;
    what << describe(in);
    // Printed before it is given, so that a crash shows what it was given.
    if (options_.print) std::printf("  %s\r", what.str().c_str()), std::fflush(stdout);
    double at[2];
    switch (in.kind) {
        case Kind::Move:
            targetPoint(in.a, in.b, at);
            moveAlong(at[0], at[1], 1 + int(in.c % 3));
            what << " to (" << at[0] << ", " << at[1] << ")";
            break;
        case Kind::Arrow:
            if (!arrowPoint(in.a, at)) targetPoint(in.b % 45, in.c, at), what << " (no arrow)";
            moveAlong(at[0], at[1], 1 + int(in.b % 2));
            what << " to (" << at[0] << ", " << at[1] << ")";
            break;
        case Kind::ArrowDrag: {
            // An arrow grabbed and dragged; let go inside the view, over a
            // panel or outside, or (one in five) still held.
            if (!arrowPoint(in.a, at)) targetPoint(in.b % 45, in.c, at), what << " (no arrow)";
            moveAlong(at[0], at[1], 1);
            frames(1);
            if (held_[0]) button(0, false), frames(1);
            button(0, true);
            frames(1);
            double to[2];
            if (in.b % 10 < 7) {
                to[0] = at[0] + double(int(in.c % 161) - 80);
                to[1] = at[1] + double(int(in.c / 161 % 161) - 80);
            } else {
                targetPoint(in.c, in.b, to);
            }
            const int steps = 1 + int(in.a / 3 % 3);
            moveAlong(to[0], to[1], steps);
            what << " from (" << at[0] << ", " << at[1] << ") to (" << to[0] << ", " << to[1] << ")";
            if (in.b / 10 % 5 == 0) {
                what << " held";
                break;
            }
            frames(1);
            button(0, false);
            break;
        }
        case Kind::Press:
        case Kind::Click: {
            const int b = in.a % 10 < 7 ? 0 : in.a % 10 < 9 ? 1 : 2;
            what << " button " << b;
            if (held_[b]) {
                button(b, false);
                what << " (held: released)";
                break;
            }
            // Half of them where the pointer is, half on the model.
            if (in.c % 2) {
                targetPoint(in.b % 45, in.c >> 1, at);
                pointerTo(at[0], at[1]);
                frames(1);
                what << " at (" << at[0] << ", " << at[1] << ")";
            }
            button(b, true);
            if (in.kind == Kind::Click) {
                frames(1);
                button(b, false);
            }
            break;
        }
        case Kind::Release: {
            std::vector<int> held;
            for (int b = 0; b < 3; ++b)
                if (held_[b]) held.push_back(b);
            if (held.empty()) {
                what << " (nothing held)";
                break;
            }
            const int b = held[in.a % held.size()];
            button(b, false);
            what << " button " << b;
            break;
        }
        case Kind::Drag: {
            const int b = in.a % 10 < 7 ? 0 : in.a % 10 < 9 ? 1 : 2;
            if (held_[b]) button(b, false), frames(1);
            button(b, true);
            frames(1);
            targetPoint(in.b, in.c, at);
            const int steps = 1 + int(in.a / 10 % 4);
            moveAlong(at[0], at[1], steps);
            frames(1);
            button(b, false);
            what << " button " << b << " to (" << at[0] << ", " << at[1] << ") in " << steps;
            break;
        }
        case Kind::Modifier: {
            const int which = int(in.a % 5);
            modifier(which);
            what << " " << kModifierNames[which] << (keyDown_[which] ? " down" : " up");
            break;
        }
        case Kind::Wheel:
            XInput::wheel(in.a % 2 ? 1 : -1);
            what << (in.a % 2 ? " up" : " down");
            break;
        case Kind::ToolKey: {
            // The editing tools more often than the View tool; Q is no tool's key.
            static const int unitKeys[] = {GLFW_KEY_A, GLFW_KEY_A, GLFW_KEY_A, GLFW_KEY_S, GLFW_KEY_S, GLFW_KEY_D,
                                           GLFW_KEY_D, GLFW_KEY_D, GLFW_KEY_F, GLFW_KEY_Z, GLFW_KEY_X, GLFW_KEY_X,
                                           GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_V, GLFW_KEY_V, GLFW_KEY_Q};
            static const int stageKeys[] = {GLFW_KEY_A, GLFW_KEY_A, GLFW_KEY_S, GLFW_KEY_S, GLFW_KEY_F, GLFW_KEY_D};
            const int key = stageMode() ? stageKeys[in.a % 6] : unitKeys[in.a % 17];
            keyStroke(key, 0);
            what << " " << char(key);
            break;
        }
        case Kind::Undo: keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL); break;
        case Kind::Redo: keyStroke(GLFW_KEY_Y, GLFW_MOD_CONTROL); break;
        case Kind::Save:
            keyStroke(GLFW_KEY_S, GLFW_MOD_CONTROL);
            answerPopup(in.b);
            break;
        case Kind::Enter: keyStroke(GLFW_KEY_ENTER, 0); break;
        case Kind::Erase: keyStroke(in.a % 2 ? GLFW_KEY_DELETE : GLFW_KEY_BACKSPACE, 0); break;
        case Kind::Clipboard: {
            static const int keys[] = {GLFW_KEY_C, GLFW_KEY_X, GLFW_KEY_V};
            keyStroke(keys[in.a % 3], GLFW_MOD_CONTROL);
            what << " " << "cxv"[in.a % 3];
            break;
        }
        case Kind::ModeBar: {
            const bool other = in.a % 4 != 0;
            const char* label = stageMode() == other ? "unit" : "stage";
            what << " " << label << (clickLabel("##side", label, 40) ? "" : " (not found)");
            break;
        }
        case Kind::ToolButton:
            what << (clickItemIn("##side_mode", 0, 0, in.a, 0) ? "" : " (none)");
            break;
        case Kind::PanelItem: {
            std::vector<ImGuiWindow*> shown;
            for (ImGuiWindow* w : GImGui->Windows)
                if (w->Active && !w->Hidden && !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)))
                    shown.push_back(w);
            std::sort(shown.begin(), shown.end(),
                      [](const ImGuiWindow* x, const ImGuiWindow* y) { return std::strcmp(x->Name, y->Name) < 0; });
            if (shown.empty()) break;
            ImGuiWindow* w = shown[in.a % shown.size()];
            const float h = w->Size.y;
            const float top = h > 48 ? float(in.b % uint32_t(h - 47)) : 0;
            const int mouseButton = panelClickButton(in);
            what << " in \"" << w->Name << "\" at " << top << " button " << mouseButton;
            clickItemIn(w->Name, top, top + 48, in.c / 8, mouseButton);
            break;
        }
        case Kind::MainButton: {
            bool found = false;
            switch (in.a % 4) {
                case 0: found = clickItemIn("##side2", -44, 0, in.b, 0), what << " settings bottom"; break;
                case 1: found = clickItemIn("##side_layer", 0, 44, in.b, 0), what << " layer header"; break;
                case 2: found = clickItemIn("##side_mode", -44, 0, in.b, 0), what << " mode panel bottom"; break;
                default:
                    if (ImGuiWindow* p = ImGui::GetTopMostPopupModal()) {
                        found = clickItemIn(p->Name, -44, 0, in.b, 0);
                        what << " pop-up";
                    } else {
                        found = clickItemIn("##side2", 0, 100, in.b, 0);
                        what << " settings top";
                    }
            }
            if (!found) what << " (none)";
            break;
        }
        case Kind::Drop: {
            const char* paths[1] = {fixturePath_.c_str()};
            win().handleDrop(1, paths);
            frames(1);
            const bool replace = in.a % 2;
            clickLabel("drag and drop", replace ? " replace ##dragZVR" : " import ##dragZVR");
            answerPopup(in.b);
            what << (replace ? " replace" : " import");
            break;
        }
        case Kind::Idle: break;
    }
    const int n = in.kind == Kind::Idle ? 1 + int(in.a % 4) : in.frames;
    frames(n);
    // A switch asked for in the last frame (a pop-up's button acts at the
    // release) is carried out before the document is looked at.
    for (int k = 0; k < 2 && n > 0 && (CoreData::pendingTool || CtrlData::pendingController); ++k) frames(1);
    if (options_.print) {
        // Where the document stands after it: mode, tool, the history of the mode, the document's hash.
        const bool stage = stageMode();
        what << "  | " << (stage ? "stage" : "unit") << " tool " << toolName(CoreData::currentTool) << ", step "
             << (stage ? stageHistory.currentStep : unitHistory.currentStep) << " of "
             << (stage ? stageHistory.newest : unitHistory.newest) << (floatingLayer ? ", floating" : "") << ", "
             << std::hex << InteractionChecker::documentHash() << std::dec;
    }
    note(what.str());
}

// Sequence ---------------------------------------------------------------------

void RandomSession::forgetGestures() {
    // What the tools keep of a gesture between events, as at start-up: a
    // sequence leaves nothing of it to the next one.
    UnitDraw::stroke.clear();
    UnitDraw::strokeChanged = false;
    UnitDraw::strokeMark = UndoMark();
    UnitCut::stroke.clear();
    UnitBlock::strokeChanged = UnitPen::strokeChanged = false;
    UnitBlock::strokeStep = UnitPen::strokeStep = -1;
    UnitBone::boneBodyPicked = UnitBone::boneExtrudeArmed = UnitBone::boneUndoPending = false;
    UnitBone::active = 0;
    UnitBone::handle = -1;
    UnitSelect::gizmo.clear();
    UnitSelect::state = -1;
    UnitPrim::gizmo.clear();
    UnitPrim::boxPlaced = false;
    UnitData::pickState.endPress();
    StagLayoutTool::forgetEdits();
    stageTool(1)->reset();
    stageTool(2)->reset();
}

void RandomSession::reset() {
    for (int b = 0; b < 3; ++b)
        if (held_[b]) button(b, false);
    for (int k = 0; k < 5; ++k)
        if (keyDown_[k]) modifier(k);
    XInput::releaseAll();
    // The window's own record of the buttons cleared as well, whatever left it set.
    const MainWindow::Button* record[3] = {&win().mouseLeft, &win().mouseRight, &win().mouseMiddle};
    for (int b = 0; b < 3; ++b)
        if (record[b]->action) win().handleMouseButton(b, GLFW_RELEASE, 0);
    for (int i = 0; i < 10; ++i) Popup::at(i)->reset();
    ImGui::ClosePopupsOverWindow(nullptr, false);
    ImGui::ClearActiveID();
    ImGui::ClearDragDrop();
    frames(1);
    if (stageMode()) {
        CtrlData::pendingController = controllerOfMode(0);
        frames(2);
    }
    if (CoreData::currentTool) CoreData::currentTool->leave();
    forgetGestures();
    MainWindow::setFilePath("");
    stageOptions = StageOptions();
    UnitLayerPanel::layerMenuIndex = UnitLayerPanel::renameRequest = UnitLayerPanel::renameIndex = -1;
    UnitPalettePanel::dragSource = -1;
    controllerOfMode(1)->init();
    controllerOfMode(0)->init();
    CtrlData::currentController = controllerOfMode(0);
    CtrlData::pendingController = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        w->Scroll = ImVec2(0, 0);
        w->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
    }
    if (ImGui::FindWindowByName("option")) ImGui::SetWindowCollapsed("option", true);
    // A second click near the first is a double click however long the
    // frames between them took, so that a sequence clicks alike at any speed.
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.KeysDown) down = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.MouseDoubleClickTime = 1e6f;
    for (double& t : io.MouseClickedTime) t = -1e12;
    for (ImVec2& p : io.MouseClickedPos) p = ImVec2(-1e6f, -1e6f);
    const std::array<int, 4> v = MainWindow::getViewRect();
    pointerTo(v[0] + v[2] / 2, v[1] + v[3] / 2);
    frames(3);
    std::error_code ignored;
    std::filesystem::remove(savePath_, ignored);
}

bool RandomSession::checkSave(uint64_t expected, const char* when) {
    std::error_code ec;
    if (!std::filesystem::exists(savePath_, ec)) return true;
    Stage loaded;
    const bool read = loadDocument(savePath_.c_str(), loaded) != nullptr;
    std::filesystem::remove(savePath_, ec);
    if (!read) {
        checker_.fail("saved equals shown", std::string("the file saved ") + when + " does not load");
        return false;
    }
    if (hashStage(loaded, HashScope::Stored) != expected) {
        checker_.fail("saved equals shown", std::string("the file saved ") + when +
                                                " differs from the document shown before it (any floating block "
                                                "put down)");
        return false;
    }
    return true;
}

void RandomSession::settle() {
    // Every button and key let go where the pointer is, as a user ends.
    for (int b = 0; b < 3; ++b)
        if (held_[b]) button(b, false), frames(1);
    for (int k = 0; k < 5; ++k)
        if (keyDown_[k]) modifier(k), frames(1);
    for (int i = 0; i < 2 && ImGui::GetTopMostPopupModal(); ++i) answerPopup(8);
    // ImGui sees a press that came between two frames at the next frame, as
    // a click: a pop-up that a right click opens appears then, a double
    // click on a layer row opens its name field a frame later, and the
    // panel's item a click made active keeps the keyboard for one more
    // frame. A user's next key comes later: pop-ups are closed and items let
    // go until a frame passes with none of them.
    frames(2);
    for (int i = 0; i < 6; ++i) {
        const bool settled = !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) &&
                             !ImGui::GetIO().WantCaptureKeyboard && GImGui->ActiveId == 0;
        if (settled && i > 0) break;
        if (ImGui::GetTopMostPopupModal() || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
            ImGui::ClosePopupsOverWindow(nullptr, false);
            for (int k = 0; k < 10; ++k) Popup::at(k)->reset();
        }
        // A text field that has the keyboard would take the history keys.
        ImGui::ClearActiveID();
        frames(2);
    }
}

bool RandomSession::roundTrip() {
    const bool stage = stageMode();
    auto counters = [stage](int* oldest, int* current, int* newest) {
        if (stage) {
            *oldest = stageHistory.oldest, *current = stageHistory.currentStep, *newest = stageHistory.newest;
        } else {
            *oldest = unitHistory.oldest, *current = unitHistory.currentStep, *newest = unitHistory.newest;
        }
    };
    int oldest, start, newest;
    counters(&oldest, &start, &newest);
    std::vector<uint64_t> seen(size_t(newest - oldest + 1), 0);
    std::vector<bool> known(seen.size(), false);
    seen[size_t(start - oldest)] = InteractionChecker::documentHash();
    known[size_t(start - oldest)] = true;
    auto stepTo = [&](int key, int expect) {
        keyStroke(key, GLFW_MOD_CONTROL);
        int o, c, n;
        counters(&o, &c, &n);
        std::ostringstream what;
        if (o != oldest || n != newest || c != expect) {
            what << (key == GLFW_KEY_Z ? "undo" : "redo") << " to step " << expect << " of " << oldest << ".."
                 << newest << " reached step " << c << " of " << o << ".." << n;
            checker_.fail("history round trip", what.str());
            return false;
        }
        if (!stage && !checker_.currentStepAsFinished()) {
            what << "step " << c << " of " << oldest << ".." << newest
                 << " differs from what it held when its gesture ended";
            checker_.fail("history round trip", what.str());
            return false;
        }
        const uint64_t h = InteractionChecker::documentHash();
        const size_t i = size_t(c - oldest);
        if (known[i] && seen[i] != h) {
            what << "step " << c << " of " << oldest << ".." << newest << " (started at " << start
                 << ") gives another document than before";
            checker_.fail("history round trip", what.str());
            return false;
        }
        seen[i] = h;
        known[i] = true;
        return true;
    };
    for (int s = start - 1; s >= oldest; --s)
        if (!stepTo(GLFW_KEY_Z, s)) return false;
    frames(1);
    for (int s = oldest + 1; s <= newest; ++s)
        if (!stepTo(GLFW_KEY_Y, s)) return false;
    frames(1);
    for (int s = newest - 1; s >= start; --s)
        if (!stepTo(GLFW_KEY_Z, s)) return false;
    frames(1);
    return true;
}

bool RandomSession::finish() {
    settle();
    if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    // Saved once more, through the save dialog.
    MainWindow::setFilePath("");
    std::error_code ec;
    std::filesystem::remove(savePath_, ec);
    const uint64_t expected = InteractionChecker::expectedStored();
    keyStroke(GLFW_KEY_S, GLFW_MOD_CONTROL);
    frames(1);
    if (!std::filesystem::exists(savePath_, ec)) {
        checker_.fail("saved equals shown", "Ctrl+S at the end wrote no file");
        return false;
    }
    if (!checkSave(expected, "at the end")) return false;
    if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    if (floatingLayer) {
        keyStroke(GLFW_KEY_ENTER, 0);
        frames(1);
        if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    }
    if (!roundTrip()) return false;
    return checker_.observe(InteractionChecker::Input::Other);
}

RandomResult RandomSession::run(uint64_t seed, const RandomOptions& options) {
    options_ = options;
    log_.clear();
    reset();
    checker_.start();
    const std::vector<Input> inputs = make(seed, options.inputs);
    RandomResult result;
    using I = InteractionChecker::Input;
    I pending = I::Quiet;
    for (int i = 0; i < int(inputs.size()); ++i) {
        if (!options.keep.empty() && std::find(options.keep.begin(), options.keep.end(), i) == options.keep.end())
            continue;
        const Input& in = inputs[size_t(i)];
        // A click on a panel lets go of its button first, where the pointer
        // is; what that release writes is checked on its own, so that it is
        // not taken for a change made by the click (a mode switch, a save).
        const int clickButton = panelClickButton(in);
        if (clickButton >= 0 && held_[clickButton]) {
            button(clickButton, false);
            frames(1);
            pending = pending == I::Document ? I::Document : I::Other;
            if (!checker_.observe(pending)) {
                result.input = i;
                break;
            }
            pending = I::Quiet;
        }
        const bool heldBefore = win().anyButtonHeld();
        const bool popupBefore = questionOrMenuOpen();
        const bool mayWrite = in.kind == Kind::Save || in.kind == Kind::PanelItem || in.kind == Kind::MainButton;
        std::error_code ec;
        if (mayWrite) std::filesystem::remove(savePath_, ec);
        uint64_t expected = mayWrite ? InteractionChecker::expectedStored() : 0;
        if (options.print) std::printf("%3d ", i), std::fflush(stdout);
        give(in);
        // A save while a button holds a gesture ends the gesture first, as
        // its release would: the file holds the document as it is then, and
        // what the ending wrote is checked as any release's write is.
        if (mayWrite && heldBefore) expected = InteractionChecker::expectedStored();
        const I cls = inputClass(in, heldBefore, popupBefore);
        if (pending == I::Document || cls == I::Document)
            pending = I::Document;
        else
            pending = pending == I::Quiet ? cls : cls == I::Quiet ? pending : (pending == cls ? cls : I::Other);
        bool ok = true;
        if (mayWrite) {
            std::ostringstream when;
            when << "by input " << i;
            ok = checkSave(expected, when.str().c_str());
        }
        if (ok && in.frames > 0) {
            ok = checker_.observe(pending);
            pending = I::Quiet;
        }
        if (!ok) {
            result.input = i;
            break;
        }
    }
    if (!checker_.failed()) finish();
    result.ok = !checker_.failed();
    result.rule = checker_.rule();
    result.what = checker_.failure();
    result.log = log_;
    return result;
}

}  // namespace support
