#include "support/RandomSession.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "app/CoreView.h"
#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/EditingReset.h"
#include "app/FileDialog.h"
#include "app/Gizmo.h"
#include "app/MainWindow.h"
#include "app/Overlay2D.h"
#include "app/Popup.h"
#include "app/QuitGuard.h"
#include "app/StageDraw.h"
#include "app/ToolRegistry.h"
#include "app/ViewGesture.h"
#include "document/DocumentBudget.h"
#include "document/ProjectFile.h"
#include "export/ExportFormat.h"
#include "export/ExportPath.h"
#include "export/TriangleAtlas.h"
#include "stage/StagLayoutTool.h"
#include "stage/StagUtil.h"
#include "support/DocumentHash.h"
#include "support/PanelProbe.h"
#include "support/PictureFiles.h"
#include "support/SampleStage.h"
#include "support/XInput.h"
#include "unit/BoxGizmo.h"
#include "unit/UnitBlock.h"
#include "unit/UnitBone.h"
#include "unit/UnitCut.h"
#include "unit/UnitDraw.h"
#include "unit/UnitLayerPanel.h"
#include "unit/UnitPalettePanel.h"
#include "unit/UnitPen.h"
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
    // Generation 2.
    {Kind::PanelDrag, 6, "panel drag"}, {Kind::Type, 4, "type"},          {Kind::FileMenu, 2, "file menu"},
    {Kind::Resize, 1, "resize"},        {Kind::FocusLoss, 2, "focus loss"}, {Kind::HeldSwitch, 1, "held switch"},
    // Generation 3.
    {Kind::UnitTile, 5, "unit tile"},   {Kind::UnitPlus, 2, "unit +"},    {Kind::UnitMenu, 4, "unit menu"},
    {Kind::OtherUnit, 5, "other unit"}, {Kind::PickerSwitch, 5, "picker switch"}, {Kind::DragSwitch, 3, "drag switch"},
    {Kind::Escape, 2, "escape"},        {Kind::FloatPutDown, 5, "float put down"},
    // Generation 4.
    {Kind::Load, 2, "load"},            {Kind::StageImport, 2, "stage import"},
};

bool inGeneration(Kind k, int generation) {
    if (k >= Kind::Load) return generation >= 4;
    if (k >= Kind::UnitTile) return generation >= 3;
    return generation >= 2 || k < Kind::PanelDrag;
}

// How a block floated by a float-put-down input ends: 0 and 1 Enter, 2
// Ctrl+C, 3 a tool key, 4 the mode bar, 5 a file dropped to replace the
// document, 6 one dropped to be imported, 7 left floating.
uint32_t floatEnding(const RandomSession::Input& in) { return (in.c >> 20) % 8; }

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

bool stageMode() { return CoreData::shell.currentController == controllerOfMode(1); }

std::string toolName(const CoreIF* tool) {
    std::ostringstream s;
    for (const auto& d : kUnitTools)
        if (tool == d.tool()) s << d.label;
    for (const auto& d : kStageTools)
        if (tool == d.tool()) s << d.label;
    return s.str();
}

// The hotkey of a tool, from its mode's table.
template <class Id, std::size_t N>
int hotkeyOf(const ToolDescriptor<Id> (&table)[N], Id slot) {
    return table[int(slot)].key();
}

// How often a tool key input picks a tool's hotkey: the editing tools more
// often than the View tool.
template <class Id>
struct KeyWeight {
    Id tool;
    int weight;
};
constexpr KeyWeight<UnitToolId> kUnitKeyWeights[] = {
    {UnitToolId::Block, 3}, {UnitToolId::Cut, 2},  {UnitToolId::Prim, 3}, {UnitToolId::View, 1},
    {UnitToolId::Pen, 1},   {UnitToolId::Draw, 2}, {UnitToolId::Fill, 1}, {UnitToolId::Select, 3}};
constexpr KeyWeight<StageToolId> kStageKeyWeights[] = {
    {StageToolId::Add, 2}, {StageToolId::Move, 2}, {StageToolId::View, 1}};
// A key that is no tool's in that mode, given as often as the View tool's.
constexpr int kUnitNoToolKey = GLFW_KEY_Q;
constexpr int kStageNoToolKey = GLFW_KEY_D;
static_assert(!toolOfKey(kUnitTools, kUnitNoToolKey) && !toolOfKey(kStageTools, kStageNoToolKey));

// The keys a tool key input picks from: the hotkeys of the table's tools as
// often as their weights say (a tool missing there once), then the key that
// is no tool's.
template <class Id, std::size_t N, std::size_t M>
std::vector<int> toolKeys(const ToolDescriptor<Id> (&table)[N], const KeyWeight<Id> (&weights)[M], int noToolKey) {
    std::vector<int> keys;
    for (const KeyWeight<Id>& w : weights) keys.insert(keys.end(), size_t(w.weight), hotkeyOf(table, w.tool));
    for (const ToolDescriptor<Id>& d : table) {
        const bool weighted = std::ranges::any_of(weights, [&](const KeyWeight<Id>& w) { return w.tool == d.slot; });
        if (d.hotkey && !weighted) keys.push_back(d.key());
    }
    keys.push_back(noToolKey);
    return keys;
}

// The key a tool key input presses in the current mode, picked by a.
int modeToolKey(uint32_t a) {
    static const std::vector<int> unitKeys = toolKeys(kUnitTools, kUnitKeyWeights, kUnitNoToolKey);
    static const std::vector<int> stageKeys = toolKeys(kStageTools, kStageKeyWeights, kStageNoToolKey);
    const std::vector<int>& keys = stageMode() ? stageKeys : unitKeys;
    return keys[a % keys.size()];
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

// Writes the VOX file dropped by the sequences: two models of a few colours.
void writeVoxFixture(const std::string& path) {
    VoxModel a{{12, 10, 8}, {}}, b{{6, 6, 6}, {}};
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                a.voxels.insert(a.voxels.end(), {(unsigned char)x, (unsigned char)y, (unsigned char)z,
                                                 (unsigned char)(1 + (x + y) % 5)});
    for (int k = 0; k < 6; ++k) b.voxels.insert(b.voxels.end(), {(unsigned char)k, (unsigned char)k, 2, 9});
    const std::vector<unsigned char> bytes = makeVox({a, b});
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Writes a project over a small budget (some MB with the faces its loading
// meshes) and far within the machine's: one unit whose layer holds a sparse
// checkerboard.
void writeBigFixture(const std::string& path) {
    Stage stage;
    stage.reset();
    Unit& u = **stage.currentUnit();
    Model& m = **u.detachLayer(0);
    for (int z = 8; z < 40; ++z)
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 40; ++x)
                if ((x + y + z) % 2 == 0 && (x / 4 + z / 4) % 2 == 0) {
                    m.state.data[m.index(x, y, z)] = 127;
                    m.color.data[m.index(x, y, z)] = short(1 + y % 3);
                }
    saveDocument(path.c_str(), stage);
}

}  // namespace

RandomSession::RandomSession() {
    savePath_ = dir_.file("saved.zvr");
    fixturePath_ = dir_.file("dropped.zvr");
    voxPath_ = dir_.file("dropped.vox");
    picturePath_ = dir_.file("picture.png");
    renderPath_ = dir_.file("render.png");
    bigPath_ = dir_.file("big.zvr");
    writeFixture(fixturePath_);
    writeBigFixture(bigPath_);
    // The fixture with a mark after its end: a save of the fixture loaded
    // writes the fixture's own bytes, which must not pass for a save that
    // wrote nothing.
    oldFile_ = readFileBytes(fixturePath_) + "\nold file";
    writeVoxFixture(voxPath_);
    writeFileBytes(picturePath_, pngPicture(PngSpec{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, 40, 24).bytes);
    setFileDialogHook([this](const FileDialogRequest& r) { return answerDialog(r); });
    int w = 0, h = 0;
    glfwGetWindowSize(win().window, &w, &h);
    startSize_[0] = w, startSize_[1] = h;
}

FileDialogAnswer RandomSession::answerDialog(const FileDialogRequest& r) const {
    const auto has = [&r](const char* pattern) {
        return std::find(r.patterns.begin(), r.patterns.end(), pattern) != r.patterns.end();
    };
    if (generation_ < 2) {
        if (has("*.zvr")) return r.save ? savePath_ : fixturePath_;
        if (has("*.png") && r.save) return renderPath_;
        return std::nullopt;
    }
    if (cancelDialogs_) return std::nullopt;
    if (has("*.zvr")) return r.save ? savePath_ : fixturePath_;
    if (!r.save) return has("*.png") ? std::optional<std::string>(picturePath_) : std::nullopt;
    if (has("*.png")) return renderPath_;
    std::vector<const ExportDialog*> exports = {&blueprintDialog()};
    for (const ExportFormat* f : exportFormats()) exports.push_back(&f->dialog);
    for (const ExportDialog* d : exports)
        if (has(d->pattern)) return dir_.file(std::string("export.") + d->extension);
    return std::nullopt;
}

RandomSession::~RandomSession() { setFileDialogHook(nullptr); }

std::vector<RandomSession::Input> RandomSession::make(uint64_t seed, int count, int generation) {
    Rng rng(seed * 0x2545F4914F6CDD1Dull + 0x1234567ull);
    int total = 0;
    for (const Weight& w : kWeights)
        if (inGeneration(w.kind, generation)) total += w.weight;
    std::vector<Input> list;
    for (int i = 0; i < count; ++i) {
        int r = int(rng.u32() % uint32_t(total));
        Kind kind = Kind::Idle;
        for (const Weight& w : kWeights) {
            if (!inGeneration(w.kind, generation)) continue;
            if (r < w.weight) {
                kind = w.kind;
                break;
            }
            r -= w.weight;
        }
        Input in{kind, rng.u32(), rng.u32(), rng.u32(), 1};
        const uint32_t f = rng.u32() % 10;
        in.frames = f == 0 && mayShareFrame(kind) ? 0 : f >= 8 ? 2 : 1;
        // From generation 5 a click shares the next input's frame more
        // often, and is then given whole (quickClick).
        if (generation >= 5 && kind == Kind::Click && f < 3) in.frames = 0;
        // The document is looked at before an input that may change the
        // mode: the input before it does not share its frame.
        // (Inputs of generation 3 are checked in parts, from the first on.)
        const bool switches = kind == Kind::ModeBar || kind == Kind::Drop || kind == Kind::PanelItem ||
                              kind == Kind::PanelDrag || kind == Kind::Type || kind == Kind::FileMenu ||
                              kind == Kind::HeldSwitch || kind >= Kind::UnitTile;
        if (switches && !list.empty() && list.back().frames == 0) list.back().frames = 1;
        list.push_back(in);
    }
    return list;
}

// Input ------------------------------------------------------------------------

void RandomSession::frames(int n) {
    // As the loop does, frames go on while input waits for the GUI layer
    // (none when the next input shares the frame).
    for (int i = 0; i < n || (n > 0 && win().guiInput.holdsChanges()); ++i) {
        GLFWwindow* w = win().window;
        for (int k = 0; k < 50 && !glfwGetWindowAttrib(w, GLFW_FOCUSED); ++k) {
            glfwFocusWindow(w);
            glfwPollEvents();
        }
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        frameSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

void RandomSession::frame() {
    ++frameCount_;
    checker_.beforeFrame();
    win().frame();
    checker_.afterFrame();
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

bool RandomSession::letGoOfModifiers() {
    bool any = false;
    for (int k = 0; k < 5; ++k)
        if (keyDown_[k]) modifier(k), frames(1), any = true;
    return any;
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
            g.beginOnLayer(CoreData::shell.view, layer, box);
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
        if (CoreData::shell.currentTool == unitTool(UnitToolId::Select) && UnitSelect::record.state >= 0)
            box = UnitSelect::record.state == 1 ? UnitSelect::record.selectParams.floatBox
                                                : UnitSelect::record.selectParams.selBox;
        else if (CoreData::shell.currentTool == unitTool(UnitToolId::Prim) && floatingLayer)
            box = UnitPrim::record.params.box;
        else
            return false;
        BoxGizmo g;
        g.beginOnLayer(CoreData::shell.view, *currentUnit().currentLayer(), box);
        const zq::Vec3 c = regionCentre(box.data());
        const zq::Line3 l = BoxGizmo::handleEnds(box, axis, 1, gizmoScale(g.cam, g.view, c));
        const zq::Vec3 q = zq::addVec(zq::scaleVec(l.p[0], 1 - t), zq::scaleVec(l.p[1], t));
        projectToPixel(g.cam, zq::Mat::mulVec(g.view, q), px);
        if (g.pick(px) < 0) return false;
    } else {
        Stage& stage = *stageHistory.current();
        const bool layoutTool = CoreData::shell.currentTool == stageTool(StageToolId::Add) ||
                                CoreData::shell.currentTool == stageTool(StageToolId::Move);
        const bool selected = stage.layoutIndex >= 0 && stage.layoutIndex < stage.layouts.count();
        if (!layoutTool || !selected || !stage.currentLayout()->unit) return false;
        const Layout& l = *stage.currentLayout();
        const zq::CamParam cam = makeViewCamParam(CoreData::shell.view);
        const zq::Mat M = StagLayoutTool::gizmoMatrix(liftedTransform(l, LayoutLift::Exact));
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

bool RandomSession::pointOfItem(const char* window, uint32_t pick, double out[2]) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    ImRect r;
    if (!PanelProbe::ready() || !PanelProbe::windowRect(window, r)) return false;
    const std::vector<PanelProbe::Item> items = PanelProbe::sweep(r, 12, 10);
    if (items.empty()) return false;
    const PanelProbe::Item& it = items[pick % items.size()];
    out[0] = it.x, out[1] = it.y;
    return true;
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
    double at[2];
    if (!findLabel(window, label, height, at)) return false;
    clickAt(at[0], at[1], 0);
    return true;
}

bool RandomSession::findLabel(const char* window, const char* label, float height, double out[2]) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w || !w->Active || !PanelProbe::ready()) return false;
    const ImGuiID id = ImHashStr(label, 0, w->ID);
    const ImGuiID barId = ImHashStr(label, 0, ImHashStr("##menubar", 0, w->ID));
    ImRect r = w->Rect();
    if (height > 0) r.Max.y = std::min(r.Max.y, r.Min.y + height);
    for (const PanelProbe::Item& it : PanelProbe::sweep(r, 12, 8)) {
        if (it.id != id && it.id != barId) continue;
        out[0] = it.x, out[1] = it.y;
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
        // A resize or a focus loss with nothing held and no gesture begun by it changes nothing.
        case Kind::Resize:
        case Kind::FocusLoss: return heldBefore || in.c % 2 ? I::Other : I::Quiet;
        case Kind::Wheel: return I::Wheel;
        case Kind::Press:
        case Kind::Click: return heldBack_ ? I::HeldBack : I::Other;
        case Kind::Undo: return I::Undo;
        case Kind::Redo: return I::Redo;
        case Kind::Drop:
        case Kind::PanelItem:
        case Kind::PanelDrag:
        case Kind::FileMenu:
        case Kind::Load: return I::Document;
        case Kind::FloatPutDown: return floatEnding(in) == 5 || floatEnding(in) == 6 ? I::Document : I::Other;
        default: return I::Other;
    }
}

int RandomSession::panelClickButton(const Input& in) {
    switch (in.kind) {
        case Kind::ModeBar:
        case Kind::MainButton:
        case Kind::ToolButton:
        case Kind::PanelDrag:
        case Kind::Type:
        case Kind::FileMenu:
        case Kind::HeldSwitch:
        case Kind::UnitTile:
        case Kind::UnitPlus:
        case Kind::UnitMenu:
        case Kind::OtherUnit:
        case Kind::PickerSwitch:
        case Kind::DragSwitch:
        case Kind::Escape:
        case Kind::FloatPutDown:
        case Kind::Load:
        case Kind::StageImport:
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
    cancelDialogs_ = generation_ >= 2 && (in.c >> 24) % 5 == 0;
    heldBack_ = false;
    partClass_ = questionOrMenuOpen() ? InteractionChecker::Input::Document : InteractionChecker::Input::Other;
    if (cancelDialogs_) what << " (dialogs cancelled)";
    act(in, what);
    framesAfter(in);
    if (options_.print) what << "  | " << standing();
    note(what.str());
}

void RandomSession::act(const Input& in, std::ostringstream& what) {
    switch (in.kind) {
        case Kind::Move:
        case Kind::Arrow: movePointer(in, what); break;
        case Kind::ArrowDrag: dragArrow(in, what); break;
        case Kind::Press:
        case Kind::Click: pressButton(in, what); break;
        case Kind::Release: releaseButton(in, what); break;
        case Kind::Drag: dragButton(in, what); break;
        case Kind::Modifier:
        case Kind::Wheel:
        case Kind::ToolKey:
        case Kind::Undo:
        case Kind::Redo:
        case Kind::Save:
        case Kind::Enter:
        case Kind::Erase:
        case Kind::Clipboard: pressKeys(in, what); break;
        case Kind::ModeBar:
        case Kind::ToolButton:
        case Kind::PanelItem:
        case Kind::MainButton: clickPanel(in, what); break;
        case Kind::Drop: dropFile(in, what); break;
        case Kind::Idle: break;
        case Kind::PanelDrag: panelDrag(in, what); break;
        case Kind::Type: typeIntoField(in, what); break;
        case Kind::FileMenu:
            if (in.b % 7 == 6 && !stageMode())
                referencePicture(in, what);
            else
                fileMenu(in, what);
            break;
        case Kind::Resize: resize(in, what); break;
        case Kind::FocusLoss: loseFocus(in, what); break;
        case Kind::HeldSwitch: heldSwitch(in, what); break;
        case Kind::UnitTile: clickUnitTile(in, what); break;
        case Kind::UnitPlus: addUnit(in, what); break;
        case Kind::UnitMenu: unitMenu(in, what); break;
        case Kind::OtherUnit: otherUnit(in, what); break;
        case Kind::PickerSwitch: pickerSwitch(in, what); break;
        case Kind::DragSwitch: dragSwitch(in, what); break;
        case Kind::Escape: escapePopup(in, what); break;
        case Kind::FloatPutDown: floatPutDown(in, what); break;
        case Kind::Load:
            // In the mode it is in, an open pop-up closed first (a menu would
            // keep the "file" menu shut).
            if (enterMode(stageMode(), what)) fileMenu(in, what, "load");
            break;
        case Kind::StageImport: importIntoStage(in, what); break;
    }
}

void RandomSession::movePointer(const Input& in, std::ostringstream& what) {
    double at[2];
    if (in.kind == Kind::Move) {
        targetPoint(in.a, in.b, at);
        moveAlong(at[0], at[1], 1 + int(in.c % 3));
    } else {
        if (!arrowPoint(in.a, at)) targetPoint(in.b % 45, in.c, at), what << " (no arrow)";
        moveAlong(at[0], at[1], 1 + int(in.b % 2));
    }
    what << " to (" << at[0] << ", " << at[1] << ")";
}

void RandomSession::dragArrow(const Input& in, std::ostringstream& what) {
    // An arrow grabbed and dragged; let go inside the view, over a panel or
    // outside, or (one in five) still held.
    double at[2];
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
        return;
    }
    frames(1);
    button(0, false);
}

int RandomSession::buttonOf(const Input& in) { return in.a % 10 < 7 ? 0 : in.a % 10 < 9 ? 1 : 2; }

void RandomSession::pressButton(const Input& in, std::ostringstream& what) {
    const int b = buttonOf(in);
    what << " button " << b;
    if (held_[b]) {
        button(b, false);
        what << " (held: released)";
        return;
    }
    // Half of them where the pointer is, half on the model.
    if (in.c % 2) {
        double at[2];
        targetPoint(in.b % 45, in.c >> 1, at);
        pointerTo(at[0], at[1]);
        frames(1);
        what << " at (" << at[0] << ", " << at[1] << ")";
    } else {
        // Another button's press that has moved beyond half a unit holds
        // this one back (asking decides that latch alone, as the press event
        // would with the pointer where it is).
        heldBack_ = (held_[0] || held_[1] || held_[2]) && ViewGesture::gateButton() >= 0;
        if (heldBack_) what << " (held back)";
    }
    button(b, true);
    if (in.kind == Kind::Click) {
        // A click that shares the next input's frame is a quick one: the
        // next input (a key, a click) comes right behind its release,
        // before a frame has handed the click to the panels.
        if (generation_ < 5 || in.frames > 0) frames(1);
        button(b, false);
    }
}

void RandomSession::releaseButton(const Input& in, std::ostringstream& what) {
    std::vector<int> held;
    for (int b = 0; b < 3; ++b)
        if (held_[b]) held.push_back(b);
    if (held.empty()) {
        what << " (nothing held)";
        return;
    }
    const int b = held[in.a % held.size()];
    button(b, false);
    what << " button " << b;
}

void RandomSession::dragButton(const Input& in, std::ostringstream& what) {
    const int b = buttonOf(in);
    if (held_[b]) button(b, false), frames(1);
    button(b, true);
    frames(1);
    double at[2];
    targetPoint(in.b, in.c, at);
    const int steps = 1 + int(in.a / 10 % 4);
    moveAlong(at[0], at[1], steps);
    frames(1);
    button(b, false);
    what << " button " << b << " to (" << at[0] << ", " << at[1] << ") in " << steps;
}

void RandomSession::pressKeys(const Input& in, std::ostringstream& what) {
    switch (in.kind) {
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
            const int key = modeToolKey(in.a);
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
        default: break;
    }
}

void RandomSession::clickPanel(const Input& in, std::ostringstream& what) {
    switch (in.kind) {
        case Kind::ModeBar: {
            const bool other = in.a % 4 != 0;
            const char* label = stageMode() == other ? "unit" : "stage";
            what << " " << label << (clickLabel("##side", label, 40) ? "" : " (not found)");
            break;
        }
        case Kind::ToolButton: what << (clickItemIn("##side_mode", 0, 0, in.a, 0) ? "" : " (none)"); break;
        case Kind::PanelItem: {
            const std::vector<ImGuiWindow*> shown = shownWindows();
            if (shown.empty()) break;
            ImGuiWindow* w = shown[in.a % shown.size()];
            const float h = w->Size.y;
            const float top = h > 48 ? float(in.b % uint32_t(h - 47)) : 0;
            const int mouseButton = panelClickButton(in);
            what << " in \"" << w->Name << "\" at " << top << " button " << mouseButton;
            clickItemIn(w->Name, top, top + 48, in.c / 8, mouseButton);
            break;
        }
        case Kind::MainButton: clickMainButton(in, what); break;
        default: break;
    }
}

void RandomSession::clickMainButton(const Input& in, std::ostringstream& what) {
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
}

void RandomSession::dropFile(const Input& in, std::ostringstream& what) {
    // A project, a VOX file or a picture (generation 2), a project over a
    // small budget (generation 3).
    const uint32_t file = generation_ >= 3 ? in.c % 4 : generation_ >= 2 ? in.c % 3 : 0;
    const std::string* paths[4] = {&fixturePath_, &voxPath_, &picturePath_, &bigPath_};
    dropPath(*paths[file], in.a % 2, in.b, what);
}

void RandomSession::dropPath(const std::string& path, bool replace, uint32_t answer, std::ostringstream& what) {
    const char* paths[1] = {path.c_str()};
    what << " " << std::filesystem::path(path).filename().string();
    win().handleDrop(1, paths);
    frames(1);
    clickLabel("drag and drop", replace ? " replace ##dragZVR" : " import ##dragZVR");
    answerPopup(answer);
    what << (replace ? " replace" : " import");
}

void RandomSession::framesAfter(const Input& in) {
    const int n = in.kind == Kind::Idle ? 1 + int(in.a % 4) : in.frames;
    frames(n);
    // A switch asked for in the last frame (a pop-up's button acts at the
    // release) is carried out before the document is looked at.
    for (int k = 0; k < 2 && n > 0 && (CoreData::shell.pendingTool || CoreData::shell.pendingController); ++k) frames(1);
}

std::string RandomSession::standing() {
    // Mode, tool, the history of the mode, the document's hash.
    const bool stage = stageMode();
    std::ostringstream s;
    s << (stage ? "stage" : "unit") << " tool " << toolName(CoreData::shell.currentTool) << ", step "
      << (stage ? stageHistory.currentStep : unitHistory.currentStep) << " of "
      << (stage ? stageHistory.newest : unitHistory.newest) << (floatingLayer ? ", floating" : "") << ", " << std::hex
      << InteractionChecker::documentHash() << std::dec;
    return s.str();
}

// Generation 2 inputs ----------------------------------------------------------

std::vector<ImGuiWindow*> RandomSession::shownWindows() {
    std::vector<ImGuiWindow*> shown;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !w->Hidden && !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)))
            shown.push_back(w);
    std::sort(shown.begin(), shown.end(),
              [](const ImGuiWindow* x, const ImGuiWindow* y) { return std::strcmp(x->Name, y->Name) < 0; });
    return shown;
}

void RandomSession::panelDrag(const Input& in, std::ostringstream& what) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    const std::vector<ImGuiWindow*> shown = shownWindows();
    if (shown.empty() || !PanelProbe::ready()) {
        what << " (no panel)";
        return;
    }
    const ImGuiWindow* w = shown[in.a % shown.size()];
    const ImRect r = w->Rect();
    const float h = r.GetHeight();
    const float top = r.Min.y + (h > 48 ? float(in.b % uint32_t(h - 47)) : 0);
    const ImRect band(r.Min.x, top, r.Max.x, std::min(r.Max.y, top + 48));
    const std::vector<PanelProbe::Item> items = PanelProbe::sweep(band, 12, 10);
    // From an item of the band, or (one in five) from any point of it: a
    // title bar or an empty place moves the window.
    double from[2], to[2];
    if (items.empty() || in.c % 5 == 0) {
        from[0] = band.Min.x + band.GetWidth() * fraction(in.c >> 3);
        from[1] = band.Min.y + band.GetHeight() * fraction(in.c >> 14);
    } else {
        const PanelProbe::Item& it = items[(in.c / 8) % items.size()];
        from[0] = it.x, from[1] = it.y;
    }
    // To a point of the same window, of another one, of the view, or close by.
    const uint32_t where = (in.a >> 8) % 10;
    if (where < 7) {
        const ImRect t = where < 5 ? r : shown[(in.a >> 12) % shown.size()]->Rect();
        to[0] = t.Min.x + t.GetWidth() * fraction(in.b >> 8);
        to[1] = t.Min.y + t.GetHeight() * fraction(in.b >> 16);
    } else if (where < 9) {
        targetPoint(in.c, in.b, to);
    } else {
        to[0] = from[0] + double(int((in.b >> 20) % 41) - 20);
        to[1] = from[1] + double(int((in.b >> 26) % 41) - 20);
    }
    for (double& v : from) v = std::round(v);
    for (double& v : to) v = std::round(v);
    what << " in \"" << w->Name << "\" from (" << from[0] << ", " << from[1] << ") to (" << to[0] << ", " << to[1]
         << ")";
    const bool ctrl = (in.c >> 28) % 4 == 0;
    const bool letGo = (in.a >> 20) % 6 != 0;
    what << (ctrl ? " with ctrl" : "") << (letGo ? "" : " held");
    drag(from, to, 2 + int((in.a >> 16) % 4), ctrl, letGo);
}

void RandomSession::drag(const double from[2], const double to[2], int steps, bool ctrl, bool letGo) {
    ctrl = ctrl && !XInput::keyHeld(GLFW_KEY_LEFT_CONTROL);
    if (held_[0]) button(0, false), frames(1);
    pointerTo(from[0], from[1]);
    frames(1);
    if (ctrl) XInput::key(GLFW_KEY_LEFT_CONTROL, true);
    button(0, true);
    frames(1);
    moveAlong(to[0], to[1], steps);
    frames(1);
    if (letGo) button(0, false);
    // Ctrl is let go a frame after the button, so that the release sees it.
    if (ctrl) frames(1), XInput::key(GLFW_KEY_LEFT_CONTROL, false);
}

bool RandomSession::findField(uint32_t a, uint32_t b, double out[2]) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    if (!PanelProbe::ready()) return false;
    const std::vector<ImGuiWindow*> shown = shownWindows();
    for (size_t k = 0; k < shown.size(); ++k) {
        std::vector<PanelProbe::Item> fields;
        for (const PanelProbe::Item& it : PanelProbe::sweep(shown[(a + k) % shown.size()]->Rect(), 12, 8))
            if (it.text) fields.push_back(it);
        if (fields.empty()) continue;
        const PanelProbe::Item& f = fields[b % fields.size()];
        out[0] = f.x, out[1] = f.y;
        return true;
    }
    return false;
}

void RandomSession::typeIntoField(const Input& in, std::ostringstream& what) {
    static const char* const texts[] = {"7", "-3", "12.5", "0", "abc", "99999999999999999999", "1e40", "-0", "3.25", "Q"};
    double at[2];
    bool field = findField(in.a, in.b, at);
    if (!field) {
        // None shown: a place that has some is opened first (the panel of a
        // primitive placed, the option window's camera numbers, a copy put
        // on the stage and selected for the layout panel), with tool keys
        // pressed alone.
        if (letGoOfModifiers()) what << " (modifiers let go)";
        double on[2];
        targetPoint(in.b % 45, in.c >> 1, on);
        if (stageMode() && in.a % 2 && selectCopy(in.b)) {
            what << " (a copy selected)";
        } else if (stageMode()) {
            // A copy put down with the placement tool, then selected with
            // the move tool (or, failing that, with the placement tool's
            // right button).
            keyStroke(hotkeyOf(kStageTools, StageToolId::Add), 0);
            frames(1);
            clickAt(on[0], on[1], 0);
            frames(1);
            clickAt(on[0], on[1], 0);
            frames(1);
            const int placed = stageHistory.current()->layouts.count() - 1;
            if (placed >= 0 && selectCopy(uint32_t(placed))) {
                what << " (a copy put down and selected)";
            } else {
                keyStroke(hotkeyOf(kStageTools, StageToolId::Add), 0);
                frames(1);
                clickAt(on[0], on[1], 1);
                what << " (a copy put down and right-clicked)";
            }
        } else if (in.a % 2) {
            keyStroke(hotkeyOf(kUnitTools, UnitToolId::Prim), 0);
            frames(1);
            clickAt(on[0], on[1], 0);
            what << " (a primitive placed)";
        } else {
            openOptionTab("camera");
            what << " (the camera numbers)";
        }
        frames(2);
        field = findField(in.a, in.b, at);
    }
    if (field) {
        clickAt(at[0], at[1], 0);
        frames(1);
        what << " at (" << at[0] << ", " << at[1] << ")";
        if ((in.c >> 4) % 3 == 0) keyStroke(GLFW_KEY_A, GLFW_MOD_CONTROL), what << " all";
    } else {
        what << " (no field)";
    }
    const char* text = texts[in.c % 10];
    XInput::type(text);
    what << " \"" << text << "\"";
    switch ((in.c >> 8) % 10) {
        case 0:
        case 1:
        case 2:
        case 3: keyStroke(GLFW_KEY_ENTER, 0), what << " enter"; break;
        case 4: keyStroke(GLFW_KEY_TAB, 0), what << " tab"; break;
        case 5: keyStroke(GLFW_KEY_ESCAPE, 0), what << " escape"; break;
        default: what << " left active";
    }
}

void RandomSession::fileMenu(const Input& in, std::ostringstream& what, const char* item) {
    static const char* const items[] = {"new", "load", "save as", "save", "export", "export"};
    if (!item) item = items[in.b % 6];
    what << " " << item;
    if (!clickLabel("##side", "file", 40)) {
        what << " (no menu)";
        return;
    }
    frames(1);
    std::string menu;
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::strncmp(w->Name, "##Menu_", 7) == 0) menu = w->Name;
    if (menu.empty() || !clickLabel(menu.c_str(), item)) {
        what << " (not found)";
        return;
    }
    frames(1);
    // What the item opened (a question, the new file's size, the export
    // window): an item inside it, then one of its bottom row (ok, cancel).
    if (const ImGuiWindow* p = ImGui::GetTopMostPopupModal()) {
        const std::string name = p->Name;
        if ((in.c >> 12) % 5 < 3) {
            clickItemIn(name.c_str(), 30, -44, in.c >> 4, 0);
            frames(1);
            what << ", an item";
        }
        if ((in.c >> 16) % 7 < 6 && ImGui::GetTopMostPopupModal()) {
            clickItemIn(ImGui::GetTopMostPopupModal()->Name, -44, 0, in.a, 0);
            what << ", the bottom row";
        }
    }
}

bool RandomSession::clickPath(const char* window, std::initializer_list<const char*> labels, float height) {
    for (int i = 0; i < 3 && !PanelProbe::ready(); ++i) frames(1);
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (!w || !w->Active || !PanelProbe::ready()) return false;
    ImGuiID id = w->ID;
    for (const char* label : labels) id = ImHashStr(label, 0, id);
    ImRect r = w->Rect();
    if (height > 0) r.Max.y = std::min(r.Max.y, r.Min.y + height);
    for (const PanelProbe::Item& it : PanelProbe::sweep(r, 8, 6)) {
        if (it.id != id) continue;
        clickAt(it.x, it.y, 0);
        return true;
    }
    return false;
}

bool RandomSession::openOptionTab(const char* tab) {
    const ImGuiWindow* o = ImGui::FindWindowByName("option");
    if (!o || !o->Active) return false;
    if (o->Collapsed) clickLabel("option", "#COLLAPSE", 30);
    // A window opened by its title bar keeps the bar's height for a frame or
    // two, and its tabs are not yet where a sweep finds them.
    for (int i = 0; i < 4; ++i) {
        frames(1);
        if (clickPath("option", {"OptionTabs", tab}, 60)) return true;
    }
    return false;
}

bool RandomSession::selectCopy(uint32_t pick) {
    const Stage& stage = *stageHistory.current();
    if (stage.layouts.count() == 0) return false;
    const Layout& l = stage.layouts.data[pick % uint32_t(stage.layouts.count())];
    if (!l.unit) return false;
    keyStroke(hotkeyOf(kStageTools, StageToolId::Move), 0);
    frames(2);
    // The middle of the copy's box as the view shows it.
    const UnitBox box = getUnitBox(*l.unit);
    const zq::Mat M = StagLayoutTool::gizmoMatrix(liftedTransform(l, LayoutLift::Exact));
    const zq::Vec3 q = zq::Mat::mulVec(M, zq::scaleVec(zq::addVec(box.min, box.max), 0.5));
    if (q.z <= 0.01) return false;
    float px[2];
    projectToPixel(makeViewCamParam(CoreData::shell.view), q, px);
    const std::array<int, 4> v = MainWindow::getViewRect();
    const double x = std::round(v[0] + px[0]), y = std::round(v[1] + px[1]);
    if (x < v[0] || x >= v[0] + v[2] || y < v[1] || y >= v[1] + v[3]) return false;
    clickAt(x, y, 0);
    frames(2);
    return stageHistory.current()->layoutIndex >= 0;
}

void RandomSession::referencePicture(const Input& in, std::ostringstream& what) {
    what << " reference picture";
    const ImGuiWindow* o = ImGui::FindWindowByName("option");
    if (!o || !o->Active) {
        what << " (no option window)";
        return;
    }
    openOptionTab("basic");
    frames(1);
    const auto loaded = [] {
        const Unit::RefImage& ref = currentUnit().refImage;
        return ref.texture && ref.texture->id;
    };
    if (loaded() && (in.c >> 12) % 2) {
        what << (clickPath("option", {"OptionTabs", "basic", "clear##image"}) ? " cleared" : " (no clear button)");
        return;
    }
    if (!clickPath("option", {"OptionTabs", "basic", "load"})) {
        what << " (no load button)";
        return;
    }
    frames(1);
    what << " loaded";
    if (!cancelDialogs_ && !loaded())
        checker_.fail("written file", "the reference picture chosen in the dialog was not shown");
}

void RandomSession::beginGesture(uint32_t a, uint32_t b) {
    if (held_[0]) return;
    double at[2];
    targetPoint(a % 45, b, at);
    pointerTo(at[0], at[1]);
    frames(1);
    button(0, true);
    frames(1);
}

bool RandomSession::setWindowSize(int w, int h) {
    glfwSetWindowSize(win().window, w, h);
    for (int i = 0; i < 200; ++i) {
        glfwPollEvents();
        int W = 0, H = 0;
        glfwGetWindowSize(win().window, &W, &H);
        if (W == w && H == h) {
            glfwPollEvents();
            return true;
        }
    }
    return false;
}

void RandomSession::resize(const Input& in, std::ostringstream& what) {
    if (in.c % 2) beginGesture(in.b, in.c >> 1), what << " mid-gesture";
    const int w = 720 + int(in.a % 431), h = 560 + int((in.a >> 12) % 201);
    what << " to " << w << " x " << h << (setWindowSize(w, h) ? "" : " (not taken)");
    if (held_[0] || held_[1] || held_[2]) {
        frames(1);
        moveAlong(win().cursor[0] + double(int(in.b % 61) - 30), win().cursor[1] + double(int((in.b >> 8) % 61) - 30),
                  2);
    }
}

void RandomSession::loseFocus(const Input& in, std::ostringstream& what) {
    if (in.c % 2) beginGesture(in.b, in.c >> 1), what << " mid-gesture";
    XInput::dropFocus();
    const int n = 1 + int(in.a % 3);
    what << ", " << n << " frames without it";
    for (int i = 0; i < n; ++i) frame();
    if ((in.a >> 8) % 2) {
        double at[2];
        targetPoint(in.b >> 3, in.c >> 3, at);
        pointerTo(at[0], at[1]);
        what << ", the pointer to (" << at[0] << ", " << at[1] << ")";
    }
}

bool RandomSession::switchMode() { return clickLabel("##side", stageMode() ? "unit" : "stage", 40); }

void RandomSession::heldSwitch(const Input& in, std::ostringstream& what) {
    static const int keys[] = {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT_ALT, GLFW_KEY_E,
                               GLFW_KEY_SPACE,      GLFW_KEY_A,            GLFW_KEY_S,        GLFW_KEY_D,
                               GLFW_KEY_V,          GLFW_KEY_X,            GLFW_KEY_DELETE,   GLFW_KEY_ENTER};
    static const char* const names[] = {"shift", "ctrl", "alt", "e", "space", "a", "s", "d", "v", "x", "delete", "enter"};
    const int k = int(in.a % 12);
    const bool already = XInput::keyHeld(keys[k]);
    if (!already) XInput::key(keys[k], true);
    frames(1);
    // What the key did in the mode it was pressed in is checked there, before
    // the switch takes the edited unit along.
    checker_.observe(InteractionChecker::Input::Other);
    what << " " << names[k] << (switchMode() ? "" : " (mode bar not found)");
    frames(1 + int(in.c % 3));
    if (!already) XInput::key(keys[k], false);
}

// Generation 3 inputs ----------------------------------------------------------

void RandomSession::observePart() {
    frames(1);
    for (int k = 0; k < 2 && (CoreData::shell.pendingTool || CoreData::shell.pendingController); ++k) frames(1);
    checker_.observe(partClass_);
    partClass_ = InteractionChecker::Input::Other;
}

bool RandomSession::enterMode(bool stage, std::ostringstream& what) {
    if (letGoOfModifiers()) what << " (modifiers let go)";
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
        keyStroke(GLFW_KEY_ESCAPE, 0);
        what << " (escape)";
        // A question Escape leaves open is cancelled.
        if (ImGui::GetTopMostPopupModal()) answerPopup(8), what << " (cancel)";
        observePart();
    }
    if (stageMode() == stage) return true;
    const bool found = switchMode();
    observePart();
    what << (stage ? " (to stage" : " (to unit") << (found && stageMode() == stage ? ")" : ", not reached)");
    return stageMode() == stage;
}

namespace {

bool named(const ImGuiWindow* w, const char* part) { return w && std::strstr(w->Name, part); }

// The unit list's scrolling child (inside the child that holds "+" and
// "import"), or null when stage mode's side window is not shown.
ImGuiWindow* unitList() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && named(w, "##side_model") && !named(w, "tex##model") && named(w->ParentWindow, "##side_model"))
            return w;
    return nullptr;
}

}  // namespace

std::vector<ImGuiWindow*> RandomSession::unitTiles() {
    std::vector<ImGuiWindow*> tiles;
    const ImGuiWindow* list = unitList();
    if (!list) return tiles;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->ParentWindow == list && named(w, "tex##model")) tiles.push_back(w);
    // Three to a row, in the stage's order.
    std::sort(tiles.begin(), tiles.end(), [](const ImGuiWindow* x, const ImGuiWindow* y) {
        return x->Pos.y != y->Pos.y ? x->Pos.y < y->Pos.y : x->Pos.x < y->Pos.x;
    });
    return tiles;
}

bool RandomSession::tilePoint(int i, double out[2]) {
    const std::vector<ImGuiWindow*> tiles = unitTiles();
    if (i < 0 || i >= int(tiles.size())) return false;
    const ImRect list = unitList()->Rect();
    out[0] = std::round(tiles[size_t(i)]->Pos.x + 30);
    out[1] = std::round(tiles[size_t(i)]->Pos.y + 26);
    return list.Contains(ImVec2(float(out[0]), float(out[1])));
}

bool RandomSession::clickTile(int i, bool twice, int mouseButton) {
    double at[2];
    if (!tilePoint(i, at)) return false;
    // A single click stays one however near an earlier click it comes.
    if (!twice) ImGui::GetIO().MouseClickedTime[mouseButton] = -1e12;
    clickAt(at[0], at[1], mouseButton);
    if (twice) frames(1), clickAt(at[0], at[1], mouseButton);
    return true;
}

bool RandomSession::clickUnitListButton(const char* label) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && named(w, "##side_model") && !named(w->ParentWindow, "##side_model"))
            return clickLabel(w->Name, label);
    return false;
}

ImGuiWindow* RandomSession::openPopupWindow() {
    const ImVector<ImGuiPopupData>& stack = GImGui->OpenPopupStack;
    for (int i = stack.Size - 1; i >= 0; --i)
        if (stack[i].Window) return stack[i].Window;
    return nullptr;
}

void RandomSession::clickUnitTile(const Input& in, std::ostringstream& what) {
    if (!enterMode(true, what)) return;
    const int i = int(in.a % uint32_t(stageHistory.current()->units.count()));
    const bool twice = in.b % 3 == 0;
    what << (twice ? " double click" : " click") << " on unit " << i << (clickTile(i, twice, 0) ? "" : " (not shown)");
}

void RandomSession::addUnit(const Input&, std::ostringstream& what) {
    if (!enterMode(true, what)) return;
    what << (clickUnitListButton("+##side_model") ? "" : " (not found)");
}

void RandomSession::importIntoStage(const Input&, std::ostringstream& what) {
    if (!enterMode(true, what)) return;
    what << (clickUnitListButton(" import ##side_model") ? "" : " (not found)");
}

void RandomSession::unitMenu(const Input& in, std::ostringstream& what) {
    if (!enterMode(true, what)) return;
    const int i = int(in.a % uint32_t(stageHistory.current()->units.count()));
    what << " of unit " << i;
    if (!clickTile(i, false, 1)) {
        what << " (not shown)";
        return;
    }
    frames(1);
    const ImGuiWindow* menu = openPopupWindow();
    if (!menu) {
        what << " (no menu)";
        return;
    }
    // Clone and delete most, edit, or the menu closed by Escape or left open.
    static const char* const items[] = {"clone##side_model", "clone##side_model", "delete##side_model",
                                        "delete##side_model", "edit##side_units"};
    const uint32_t k = in.b % 8;
    if (k < 5) {
        const std::string name = menu->Name;
        what << " " << std::string(items[k]).substr(0, std::string(items[k]).find('#'))
             << (clickLabel(name.c_str(), items[k]) ? "" : " (not found)");
    } else if (k < 7) {
        keyStroke(GLFW_KEY_ESCAPE, 0);
        what << " escape";
    } else {
        what << " left open";
    }
}

void RandomSession::otherUnit(const Input& in, std::ostringstream& what) {
    // Stage mode, a unit other than the current one made current (a new one
    // when the stage holds one), and the mode bar's "unit".
    if (!enterMode(true, what)) return;
    if (stageHistory.current()->units.count() < 2) {
        what << (clickUnitListButton("+##side_model") ? " +" : " (no +)");
        observePart();
    }
    const Stage& stage = *stageHistory.current();
    const int n = stage.units.count();
    if (n < 2 || !stageMode()) return;
    const int i = (stage.unitIndex + 1 + int(in.a % uint32_t(n - 1))) % n;
    what << " unit " << i;
    if (!clickTile(i, false, 0)) {
        what << " (not shown)";
        return;
    }
    observePart();
    what << (stageMode() && switchMode() ? " unit" : " (no mode bar)");
}

void RandomSession::pickerSwitch(const Input& in, std::ostringstream& what) {
    // A right click on an item of the palette: a swatch's colour picker (or
    // a row's ramp menu) opens, maybe a colour is chosen in it; then a tool
    // button, a tool key, the mode bar, Escape or a click in the view while
    // it is open.
    if (!enterMode(false, what)) return;
    // Where the tool button and the mode bar are, found while no pop-up
    // hides them from the probe.
    double toolButton[2], modeBar[2];
    const bool haveButton = pointOfItem("##side_mode", in.a >> 8, toolButton);
    const bool haveBar = findLabel("##side", "stage", 40, modeBar);
    const bool item = clickItemIn("##side_palette", 0, 0, in.a, 1);
    frames(1);
    const ImGuiWindow* popup = openPopupWindow();
    what << (popup ? " open" : item ? " (none opened)" : " (no palette item)");
    if (popup && (in.b >> 4) % 3 == 0) {
        const std::string name = popup->Name;
        clickItemIn(name.c_str(), 0, 0, in.b >> 8, 0);
        frames(1);
        what << ", a colour";
    }
    observePart();
    switch (in.c % 6) {
        case 0:
            if (haveButton) clickAt(toolButton[0], toolButton[1], 0);
            what << ", tool button" << (haveButton ? "" : " (none)");
            break;
        case 1:
        case 2: {
            const int key = modeToolKey(in.a >> 8);
            keyStroke(key, 0);
            what << ", tool key " << char(key);
            break;
        }
        case 3:
            if (haveBar) clickAt(modeBar[0], modeBar[1], 0);
            what << ", mode bar" << (haveBar ? "" : " (not found)");
            break;
        case 4: keyStroke(GLFW_KEY_ESCAPE, 0), what << ", escape"; break;
        default: {
            double at[2];
            targetPoint(in.b % 70, in.c >> 3, at);
            clickAt(at[0], at[1], 0);
            what << ", a click at (" << at[0] << ", " << at[1] << ")";
        }
    }
}

void RandomSession::dragSwitch(const Input& in, std::ostringstream& what) {
    // A drag in the view held (left mostly), then a tool key, Escape or
    // Ctrl+Z before its button is let go (or kept held).
    if (letGoOfModifiers()) what << " (modifiers let go)";
    const int b = in.a % 4 == 0 ? 1 : 0;
    if (held_[b]) button(b, false), frames(1);
    double at[2];
    targetPoint(in.b % 45, in.c, at);
    pointerTo(at[0], at[1]);
    frames(1);
    button(b, true);
    frames(1);
    moveAlong(at[0] + double(int(in.c % 41) - 20), at[1] + double(int((in.c >> 8) % 41) - 20), 2);
    frames(1);
    what << " button " << b << " from (" << at[0] << ", " << at[1] << ")";
    switch ((in.a >> 4) % 5) {
        case 3: keyStroke(GLFW_KEY_ESCAPE, 0), what << ", escape"; break;
        case 4: keyStroke(GLFW_KEY_Z, GLFW_MOD_CONTROL), what << ", ctrl+z"; break;
        default: {
            const int key = modeToolKey(in.a >> 8);
            keyStroke(key, 0);
            what << ", tool key " << char(key);
        }
    }
    frames(1);
    if ((in.a >> 8) % 4 == 0) {
        what << ", held";
        return;
    }
    button(b, false);
}

void RandomSession::escapePopup(const Input& in, std::ostringstream& what) {
    // Escape over an open pop-up: one is opened first when none is (a
    // palette picker or menu, or a layer row's menu in unit mode; a unit's
    // menu on the stage), and maybe an item of it clicked.
    if (!ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
        if (letGoOfModifiers()) what << " (modifiers let go)";
        if (stageMode()) {
            const int i = int(in.a % uint32_t(stageHistory.current()->units.count()));
            what << " (the menu of unit " << i << (clickTile(i, false, 1) ? ")" : ", not shown)");
        } else if (in.a % 3) {
            what << (clickItemIn("##side_palette", 0, 0, in.b, 1) ? " (a palette item)" : " (no palette item)");
        } else {
            what << (clickItemIn("##side_layer", 44, 0, in.b, 1) ? " (a layer row)" : " (no layer row)");
        }
        frames(1);
        const ImGuiWindow* popup = openPopupWindow();
        if (popup && in.c % 3 == 0) {
            const std::string name = popup->Name;
            clickItemIn(name.c_str(), 0, 0, in.c >> 4, 0);
            frames(1);
            what << ", an item";
        }
        observePart();
    }
    keyStroke(GLFW_KEY_ESCAPE, 0);
}

void RandomSession::floatPutDown(const Input& in, std::ostringstream& what) {
    // The select tool: a voxel or a piece selected (unless a selection or
    // block is there), lifted by an arrow or copied (or cut) and pasted, then
    // put down in one of the ways floatEnding names.
    if (!enterMode(false, what)) return;
    if (CoreData::shell.currentTool != unitTool(UnitToolId::Select)) {
        keyStroke(hotkeyOf(kUnitTools, UnitToolId::Select), 0);
        frames(1);
    }
    if (UnitSelect::record.state < 0 || in.a % 4 == 0) {
        double at[2];
        targetPoint(in.a % 45, in.b, at);
        const int b = (in.a >> 4) % 3 == 0 ? 1 : 0;
        clickAt(at[0], at[1], b);
        what << (b ? " a piece" : " a voxel") << " at (" << at[0] << ", " << at[1] << ")";
    }
    observePart();
    // An arrow drag that lets go near where it was grabbed.
    const Input arrow{Kind::ArrowDrag, in.b, (in.c / 50) * 50 + 10, in.c >> 3, 1};
    const uint32_t how = (in.a >> 8) % 4;
    if (how < 2) {
        what << ", lifted:";
        dragArrow(arrow, what);
    } else {
        keyStroke(how == 2 ? GLFW_KEY_C : GLFW_KEY_X, GLFW_MOD_CONTROL);
        frames(1);
        keyStroke(GLFW_KEY_V, GLFW_MOD_CONTROL);
        what << (how == 2 ? ", copied" : ", cut") << " and pasted";
        if ((in.a >> 12) % 2) {
            frames(1);
            what << ", moved:";
            dragArrow(arrow, what);
        }
    }
    observePart();
    what << (floatingLayer ? ", floating" : ", nothing floats");
    switch (floatEnding(in)) {
        case 0:
        case 1: keyStroke(GLFW_KEY_ENTER, 0), what << ", enter"; break;
        case 2: keyStroke(GLFW_KEY_C, GLFW_MOD_CONTROL), what << ", ctrl+c"; break;
        case 3: {
            const int key = modeToolKey(in.b >> 8);
            keyStroke(key, 0);
            what << ", tool key " << char(key);
            break;
        }
        case 4: what << ", mode bar" << (switchMode() ? "" : " (not found)"); break;
        case 5:
        case 6:
            what << ",";
            dropPath((in.c >> 24) % 2 ? bigPath_ : picturePath_, floatEnding(in) == 5, in.b, what);
            break;
        default: what << ", left";
    }
}

std::string RandomSession::wholeFileProblem(const std::string& b, const std::string& ext) {
    if (b.empty()) return "empty";
    const auto starts = [&b](const std::string& s) { return b.compare(0, s.size(), s) == 0; };
    const auto endsWith = [&b](const std::string& s) {
        size_t end = b.find_last_not_of(" \t\r\n");
        return end != std::string::npos && end + 1 >= s.size() && b.compare(end + 1 - s.size(), s.size(), s) == 0;
    };
    if (ext == ".ply") return starts("ply\n") && b.find("end_header\n") != std::string::npos ? "" : "no PLY header";
    if (ext == ".stl") {
        if (starts("solid")) return b.find("endsolid") != std::string::npos ? "" : "an STL text without its end";
        if (b.size() < 84) return "shorter than an STL header";
        uint32_t n = 0;
        std::memcpy(&n, b.data() + 80, 4);
        return b.size() == 84 + 50ull * n ? "" : "an STL size other than its triangle count gives";
    }
    if (ext == ".dae") return starts("<?xml") && endsWith("</COLLADA>") ? "" : "not a whole COLLADA file";
    if (ext == ".svg") return b.find("<svg") != std::string::npos && endsWith("</svg>") ? "" : "not a whole SVG file";
    if (ext == ".pmx") return starts("PMX ") && b.size() > 40 ? "" : "no PMX header";
    if (ext == ".png") {
        const bool whole = starts("\x89PNG\r\n\x1a\n") && b.size() >= 20 && b.compare(b.size() - 8, 4, "IEND") == 0;
        return whole ? "" : "not a whole PNG file";
    }
    // A format without a check of its own above: its file is not empty.
    for (const ExportFormat* f : exportFormats())
        if (ext == std::string(".") + f->dialog.extension) return "";
    return "a file of no kind the editor writes";
}

bool RandomSession::isExportAtlas(const std::string& path) const {
    for (const ExportFormat* f : exportFormats()) {
        if (!f->atlasSuffix) continue;
        const std::string exported = dir_.file(std::string("export.") + f->dialog.extension);
        if (path == atlasPaths(exported, f->atlasSuffix).png) return true;
    }
    return false;
}

bool RandomSession::checkFiles(const char* when) {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ec)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    for (const std::filesystem::path& p : found) {
        const std::string path = p.string(), name = p.filename().string();
        if (path == savePath_ || path == fixturePath_ || path == voxPath_ || path == picturePath_ || path == bigPath_)
            continue;
        // An export's file, the texture a format writes beside it (named as
        // its writer names it), or the rendered picture.
        const bool written = name.rfind("export.", 0) == 0 || isExportAtlas(path) || path == renderPath_;
        const std::string problem = written ? wholeFileProblem(readFileBytes(path), p.extension().string()) : "left behind";
        std::filesystem::remove(p, ec);
        if (!problem.empty()) {
            checker_.fail("written file", name + " " + when + ": " + problem);
            return false;
        }
    }
    return true;
}

// Sequence ---------------------------------------------------------------------

void RandomSession::reset() {
    cancelDialogs_ = false;
    for (int b = 0; b < 3; ++b)
        if (held_[b]) button(b, false);
    for (int k = 0; k < 5; ++k)
        if (keyDown_[k]) modifier(k);
    XInput::releaseAll();
    // The window's own record of the buttons cleared as well, whatever left it set.
    const MainWindow::Button* record[3] = {&win().mouseLeft, &win().mouseRight, &win().mouseMiddle};
    for (int b = 0; b < 3; ++b)
        if (record[b]->action) win().handleMouseButton(b, GLFW_RELEASE, 0);
    int w = 0, h = 0;
    glfwGetWindowSize(win().window, &w, &h);
    if (w != startSize_[0] || h != startSize_[1]) setWindowSize(startSize_[0], startSize_[1]);
    // Nothing of the last sequence's gestures, tools, pop-ups or document.
    resetEditingState();
    MainWindow::setFilePath("");
    controllerOfMode(1)->init();
    controllerOfMode(0)->init();
    // Nothing unsaved, as the window's start marks it: whether "load" asks
    // first depends on the sequence alone.
    markDocumentSaved();
    for (ImGuiWindow* w : GImGui->Windows) {
        w->Scroll = ImVec2(0, 0);
        w->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
    }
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
    // The folder holds the fixtures alone.
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path(), ignored)) {
        const std::string path = e.path().string();
        if (path != fixturePath_ && path != voxPath_ && path != picturePath_ && path != bigPath_)
            std::filesystem::remove(e.path(), ignored);
    }
}

int64_t RandomSession::freshDocumentBytes(int64_t budget) {
    reset();
    DocumentBudget::setLimit(budget);
    const int64_t bytes = InteractionChecker::documentBytes();
    DocumentBudget::setLimit(0);
    return bytes;
}

void RandomSession::placeOldFile() {
    writeFileBytes(savePath_, oldFile_);
    errorsBeforeSave_ = checker_.otherErrors();
}

uint64_t RandomSession::storedWithoutFloating() {
    if (stageMode()) return InteractionChecker::expectedStored();
    return hashStage(*stageHistory.current(), HashScope::Stored, &currentUnit());
}

bool RandomSession::checkSave(uint64_t expected, const char* when, uint64_t bare, bool mustWrite) {
    std::error_code ec;
    if (!std::filesystem::exists(savePath_, ec)) {
        checker_.fail("saved equals shown", std::string("the old file at the save path is gone ") + when +
                                                " (a save replaces it or leaves it)");
        return false;
    }
    if (readFileBytes(savePath_) == oldFile_) return checkUnwritten(when, mustWrite);
    Stage loaded;
    const bool read = loadDocument(savePath_.c_str(), loaded) != nullptr;
    std::filesystem::remove(savePath_, ec);
    if (!read) {
        checker_.fail("saved equals shown", std::string("the file saved ") + when + " does not load");
        return false;
    }
    // A floating block the save would put down, refused for the budget, is
    // not in the file.
    const uint64_t stored = hashStage(loaded, HashScope::Stored);
    if (stored != expected && !(checker_.refusedSinceObserved() && stored == bare)) {
        checker_.fail("saved equals shown", std::string("the file saved ") + when +
                                                " differs from the document shown before it (any floating block "
                                                "put down)");
        return false;
    }
    return true;
}

namespace {

// Whether an "error" pop-up is a budget's refusal other than an edit's or a
// file's: it names figures in MB.
bool budgetRefusal(const std::string& text) {
    return text.rfind("load error", 0) != 0 && text.find(" MB") != std::string::npos;
}

}  // namespace

bool RandomSession::checkUnwritten(const char* when, bool mustWrite) {
    std::error_code ec;
    std::filesystem::remove(savePath_, ec);
    const bool errorShown = checker_.otherErrors() > errorsBeforeSave_;
    const std::string& text = checker_.lastErrorText();
    if (errorShown && checker_.budgetChecks() && budgetRefusal(text)) {
        // A save refused for the budget: right when the document is over it,
        // and the refusal says what it needs and what is allowed.
        const int64_t bytes = InteractionChecker::documentBytes(), limit = DocumentBudget::limit();
        if (bytes <= limit) {
            checker_.fail("refused save", std::string("a save ") + when + " was refused (\"" + text +
                                              "\") while the document costs " + std::to_string(bytes) +
                                              " bytes of the budget's " + std::to_string(limit));
            return false;
        }
        const size_t first = text.find(" MB");
        if (text.find(" MB", first + 1) == std::string::npos) {
            checker_.fail("refused save", std::string("the refusal of a save ") + when + " (\"" + text +
                                              "\") does not say both what the document needs and what is allowed");
            return false;
        }
        return true;
    }
    // An edit the save settles (a floating block put down) refused for the
    // budget writes nothing either.
    if (!mustWrite || checker_.refusedSinceObserved()) return true;
    checker_.fail("saved equals shown", std::string("Ctrl+S ") + when + " wrote no file" +
                                            (errorShown ? " (\"" + text + "\")" : ""));
    return false;
}

void RandomSession::settle() {
    // Every button and key let go where the pointer is, as a user ends.
    for (int b = 0; b < 3; ++b)
        if (held_[b]) button(b, false), frames(1);
    letGoOfModifiers();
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
    cancelDialogs_ = false;
    settle();
    if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    // Saved once more, through the save dialog.
    MainWindow::setFilePath("");
    placeOldFile();
    const uint64_t expected = InteractionChecker::expectedStored(), bare = storedWithoutFloating();
    keyStroke(GLFW_KEY_S, GLFW_MOD_CONTROL);
    frames(1);
    if (!checkSave(expected, "at the end", bare, true)) return false;
    // A refusal's pop-up would take the keys of the round trip.
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) settle();
    if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    // What follows checks what the steps hold, not the budget (the sequence
    // did): under the sequence's small budget a block could stay floating
    // (its put-down refused), and an undo or redo back to a larger document
    // is refused and would stop the round trips short.
    DocumentBudget::setLimit(0);
    checker_.setBudgetChecks(false);
    if (floatingLayer) {
        keyStroke(GLFW_KEY_ENTER, 0);
        frames(1);
        if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) settle();
        if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    }
    if (!roundTrip()) return false;
    if (!checker_.observe(InteractionChecker::Input::Other) || generation_ < 2) return !checker_.failed();
    // The other mode's history makes the round trip too.
    if (!switchMode()) {
        checker_.fail("history round trip", "the mode bar's other mode was not found");
        return false;
    }
    frames(1);
    for (int k = 0; k < 2 && (CoreData::shell.pendingTool || CoreData::shell.pendingController); ++k) frames(1);
    settle();
    if (!checker_.observe(InteractionChecker::Input::Other)) return false;
    if (!roundTrip()) return false;
    return checker_.observe(InteractionChecker::Input::Other);
}

RandomResult RandomSession::run(uint64_t seed, const RandomOptions& options) {
    options_ = options;
    generation_ = options.generation;
    log_.clear();
    DocumentBudget::setLimit(options.budget);
    checker_.setBudgetChecks(options.budget > 0);
    reset();
    checker_.start();
    const std::vector<Input> inputs = make(seed, options.inputs, generation_);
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
        // (From generation 2 every held button: ImGui takes no click while one is down.)
        const int clickButton = panelClickButton(in);
        bool broken = false;
        for (int b = 0; b < 3 && !broken; ++b) {
            if (!held_[b] || clickButton < 0 || (b != clickButton && generation_ < 2)) continue;
            button(b, false);
            frames(1);
            pending = pending == I::Document ? I::Document : I::Other;
            broken = !checker_.observe(pending);
            pending = I::Quiet;
        }
        if (broken) {
            result.input = i;
            break;
        }
        const bool heldBefore = win().anyButtonHeld();
        const bool popupBefore = questionOrMenuOpen();
        const bool mayWrite = in.kind == Kind::Save || in.kind == Kind::PanelItem || in.kind == Kind::MainButton ||
                              in.kind == Kind::PanelDrag || in.kind == Kind::Type || in.kind == Kind::FileMenu;
        if (mayWrite) placeOldFile();
        uint64_t expected = mayWrite ? InteractionChecker::expectedStored() : 0;
        uint64_t bare = mayWrite ? storedWithoutFloating() : 0;
        if (options.print) std::printf("%3d ", i), std::fflush(stdout);
        give(in);
        // A save while a button holds a gesture ends the gesture first, as
        // its release would: the file holds the document as it is then, and
        // what the ending wrote is checked as any release's write is.
        if (mayWrite && heldBefore) expected = InteractionChecker::expectedStored(), bare = storedWithoutFloating();
        const I cls = inputClass(in, heldBefore, popupBefore);
        if (pending == I::Document || cls == I::Document)
            pending = I::Document;
        else
            pending = pending == I::Quiet ? cls : cls == I::Quiet ? pending : (pending == cls ? cls : I::Other);
        bool ok = !checker_.failed();
        std::ostringstream when;
        when << "by input " << i;
        if (ok && mayWrite) ok = checkSave(expected, when.str().c_str(), bare, false);
        if (ok && generation_ >= 2) ok = checkFiles(when.str().c_str());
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
    DocumentBudget::setLimit(0);
    checker_.setBudgetChecks(false);
    return result;
}

}  // namespace support
