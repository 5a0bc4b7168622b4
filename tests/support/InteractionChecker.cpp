/*
 * Watches an editor session from outside and stops at the first input that breaks a rule about
 * undo steps, document content, previews or the byte budget. start() takes a baseline,
 * beforeFrame() and afterFrame() bracket a frame, and observe() closes an input by comparing a
 * fresh look() snapshot with the one before it. The checks read bookkeeping left by earlier inputs
 * (steps of the ongoing gesture, content of finished steps, a floating layer already put down), so
 * remember() updates it only after they have passed. Error pop-ups take a second path:
 * afterFrame() compares full stand() states to see that a refusal left everything as it was. A
 * recorded failure ends all checking until start() runs again.
 */
#include "support/InteractionChecker.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "app/CtrlData.h"
#include "app/EditState.h"
#include "app/MainWindow.h"
#include "app/QuitGuard.h"
#include "app/ToolRegistry.h"
#include "document/DocumentBudget.h"
#include "support/DocumentHash.h"
#include "unit/UnitPrim.h"
#include "unit/UnitSelect.h"

namespace support {

namespace {

// The active controller decides the mode: mode 1 is stage mode, and whatever else is current
// counts as unit mode, so the checks have two cases only.
bool stageModeNow() { return CoreData::shell.currentController == controllerOfMode(1); }

bool contains(const std::vector<int>& v, int k) { return std::find(v.begin(), v.end(), k) != v.end(); }

std::string hex(uint64_t h) {
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
}

// Whether voxel (x, y, z) lies in one of the boxes or in a mirror image of one
// (c -> size - 1 - c on the axes of the mirror bits X 1, Y 2, Z 4).
bool inRegion(const std::vector<IntBox>& boxes, int mirror, const int size[3], int x, int y, int z) {
    const int v[3] = {x, y, z};
    for (const IntBox& b : boxes)
        for (int m = 0; m < 8; ++m) {
            // Takes only the subsets of the mirror bits. With mirror 5 (X and Z), m runs through
            // 0, 1, 4 and 5, so the image mirrored on both axes counts too, and m = 0 tests the
            // box itself.
            if ((m & mirror) != m) continue;
            bool inside = true;
            for (int a = 0; a < 3 && inside; ++a) {
                // Reflects the voxel instead of the box, which gives the same answer because the
                // reflection undoes itself. With size 10, voxel 2 becomes 7 and lies in a box that
                // starts at 6 with extent 3 (6 to 8, the end excluded).
                const int c = (m >> a & 1) ? size[a] - 1 - v[a] : v[a];
                inside = c >= b[a] && c < b[a] + b[3 + a];
            }
            if (inside) return true;
        }
    return false;
}

// An empty voxel (state below 1) reports colour -1, so two empty voxels compare equal whatever
// colour their layers still store for them.
bool solidAt(const Model& m, int i, short* colour) {
    const bool solid = m.state.data[i] >= 1;
    *colour = solid ? m.color.data[i] : -1;
    return solid;
}

}  // namespace

// Takes the snapshot that the checks compare. Addresses tell which object is meant and hashes tell
// what it holds. The shared pointers in pinned belong to the address comparisons: without them a
// freed unit's address could turn up again for a new one and pass as the old. The byte cost is not
// filled in here; callers add it.
InteractionChecker::Seen InteractionChecker::look() {
    Seen s;
    s.stageMode = stageModeNow();
    s.tool = CoreData::shell.currentTool;
    const UnitHistory& h = unitHistory;
    s.uOld = h.oldest;
    s.uCur = h.currentStep;
    s.uNew = h.newest;
    for (int k = h.oldest; k <= h.newest; ++k) {
        // Step k sits in ring slot k % capacity (step 6 of a ring of 4 in slot 2), while uSlots is
        // packed from the oldest step on. slotAt() turns a step number back into that packed
        // index.
        const std::shared_ptr<Unit>& slot = h.slots.data[k % h.capacity];
        s.uSlots.push_back(slot.get());
        s.pinned.push_back(slot);
    }
    const Unit& u = currentUnit();
    s.unit = &u;
    s.layerIndex = u.layerIndex;
    const Model* floating = floatingLayer.get();
    s.floating = floating;
    s.content = hashUnitContent(u);
    // Content is the unit as its layers hold it, shownContent the unit with the floating layer
    // taken into account. The two agree when nothing floats; checkSwitch() needs the second one.
    s.shownContent = floating ? hashUnitContent(u, floating) : s.content;
    for (int i = 0; i < u.layerCount(); ++i)
        s.shownLayers.push_back(hashLayer(floating && i == u.layerIndex ? *floating : *u.layers.data[i]));
    s.currentLayer = hashLayer(*u.currentLayer());
    s.currentModel = u.currentLayer().get();
    s.pinned.push_back(u.currentLayer());
    s.pinned.push_back(floatingLayer);
    // Zero stands for no floating layer, so test the floating pointer before relying on this hash.
    s.floatingLayer = floating ? hashLayer(*floating) : 0;
    Stage& stage = *stageHistory.current();
    s.sOld = stageHistory.oldest;
    s.sCur = stageHistory.currentStep;
    s.sNew = stageHistory.newest;
    s.layouts = hashLayouts(stage);
    // The stage's index may point at no unit; stageUnit then stays null and stageUnitRef empty.
    const bool unitShown = stage.unitIndex >= 0 && stage.unitIndex < stage.units.count();
    s.stageUnit = unitShown ? stage.currentUnit()->get() : nullptr;
    if (unitShown) s.stageUnitRef = *stage.currentUnit();
    for (int i = 0; i < stage.units.count(); ++i) {
        const Unit* unit = stage.units.data[i].get();
        // In unit mode the edited unit stands in for the stage's current one.
        if (!s.stageMode && unit == s.stageUnit) {
            s.units.push_back(s.content);
            continue;
        }
        const uint64_t c = hashUnitContent(*unit);
        s.units.push_back(c);
        // The object and content pairs serve checkStage() alone, which compares two stage mode
        // snapshots, so unit mode stops at the plain hash that checkLost() needs.
        if (!s.stageMode) continue;
        s.pinned.push_back(stage.units.data[i]);
        s.stageUnits.push_back({unit, c});
        if (unit == s.stageUnit) s.stageUnitContent = c;
    }
    s.held = MainWindow::instance().anyButtonHeld();
    s.popup = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
    s.unsaved = documentChanged();
    return s;
}

// Accepts the present state as correct, whatever it is, and forgets earlier failures, counters and
// gestures. ignored_ and budgetChecks_ are left as they were set.
void InteractionChecker::start() {
    rebase();
    rule_.clear();
    failure_.clear();
    editRefusals_ = otherErrors_ = loadErrors_ = refusalsObserved_ = 0;
    lastErrorText_.clear();
    // Errors already on screen are noted as shown, so afterFrame() counts only those that appear
    // or change later.
    for (int i = 0; i < Popup::kCount; ++i) errorShown_[size_t(i)] = errorText(*Popup::at(i));
    inputStart_ = frameStart_ = stand();
    last_ = look();
    // The baseline gets its byte cost whether or not budget checks are on, so the first
    // checkBudget() has a value to compare with.
    last_.bytes = documentBytes();
    sessionUnit_ = last_.stageUnitRef;
    asked_ = false;
    started_ = true;
    // Entries are keyed by step number and unit object together. A step number that is used again
    // for another object therefore finds no old content to be held against.
    finished_[{last_.uCur, last_.unit}] = {last_.content, *unitHistory.current()};
}

void InteractionChecker::fail(const std::string& rule, const std::string& what) {
    // The first failure wins; a later one must not overwrite the rule and text that are reported.
    if (failed()) return;
    rule_ = rule;
    failure_ = what;
}

// Checks return this result at once. An ignored rule therefore also skips whatever tests follow it
// in the same function, while the later checks in observe() still run.
bool InteractionChecker::broken(const char* rule, const std::string& what) {
    // A rule looked past goes on as if it held.
    if (std::find(ignored_.begin(), ignored_.end(), rule) != ignored_.end()) return true;
    fail(rule, what);
    return false;
}

// Hashes the document in its stored scope. In unit mode the edited unit and the floating layer are
// handed over along with the stage, because the edits are in the unit ring and not yet in the
// stage.
uint64_t InteractionChecker::expectedStored() {
    const Stage& stage = *stageHistory.current();
    if (stageModeNow()) return hashStage(stage, HashScope::Stored);
    return hashStage(stage, HashScope::Stored, &currentUnit(), floatingLayer.get());
}

// In unit mode this covers the edited unit alone: neither the other units of the stage nor a
// floating layer change the result, unlike in expectedStored().
uint64_t InteractionChecker::documentHash() {
    if (stageModeNow()) return hashStage(*stageHistory.current(), HashScope::Full);
    return hashUnit(currentUnit(), HashScope::Full);
}

// A floating layer that a step has already put into the layer (staleFloating_, set by remember())
// shows nothing new and does not count.
bool InteractionChecker::previewPending() const {
    return floatingLayer && floatingLayer.get() != staleFloating_;
}

// A step with no recorded content counts as finished too, so true can also mean that nothing is
// known about it.
bool InteractionChecker::currentStepAsFinished() const {
    const auto done = finished_.find({unitHistory.currentStep, &currentUnit()});
    return done == finished_.end() || done->second.content == hashUnitContent(currentUnit());
}

// Gives null for a step outside the ring. Comparing two snapshots through this makes a step
// present in only one of them differ, while a step absent from both compares equal.
const Unit* InteractionChecker::slotAt(const Seen& s, int step) const {
    if (step < s.uOld || step > s.uNew) return nullptr;
    return s.uSlots[size_t(step - s.uOld)];
}

bool InteractionChecker::observe(Input input) {
    if (failed()) return false;
    // If start() was never called, this input becomes the baseline and is then compared with
    // itself, so a change it made goes unreported.
    if (!started_) start();
    Seen now = look();
    if (budgetChecks_) now.bytes = documentBytes();
    // The chain stops at the first broken rule, and remember() must come after it: the checks need
    // the gesture steps and stale layer as they were before this input.
    const bool ok = check(last_, now, input) && checkBudget(last_, now) && checkLost(last_, now, input) &&
                    checkSession(last_, now);
    if (ok) remember(last_, now, input);
    last_ = now;
    asked_ = false;
    // From here on the next input begins: refusals so far are accounted for, the question flag is
    // down, and inputStart_ is the state that a later refusal may be measured against.
    refusalsObserved_ = editRefusals_;
    inputStart_ = stand();
    return ok;
}

// Unit mode counts the edited unit together with the stage, so the cost already includes edits
// that the stage does not hold yet.
int64_t InteractionChecker::documentBytes() {
    const Stage& stage = *stageHistory.current();
    return stageModeNow() ? DocumentBudget::stageBytes(stage) : DocumentBudget::editedBytes(stage, &currentUnit());
}

bool InteractionChecker::checkBudget(const Seen& before, const Seen& now) {
    // A gesture still held writes a step not kept yet: the budget holds once it ends.
    if (!budgetChecks_ || MainWindow::instance().anyButtonHeld()) return true;
    // With a limit of 100, going from 130 to 120 passes because the cost came down, while 130 to
    // 130 and 90 to 110 both fail.
    const int64_t limit = DocumentBudget::limit();
    // A document already over the budget (seen while a gesture held it) may
    // come down in steps.
    if (now.bytes <= limit || (before.bytes > limit && now.bytes < before.bytes)) return true;
    return broken("over budget", std::string(now.stageMode ? "the stage" : "the document with the edited unit") +
                                     " costs " + std::to_string(now.bytes) + " bytes, above the budget of " +
                                     std::to_string(limit) + " (before the input: " + std::to_string(before.bytes) +
                                     ")");
}

namespace {

bool sameObject(const std::weak_ptr<const Unit>& a, const std::weak_ptr<const Unit>& b) {
    // Compares ownership instead of addresses, which still works after a unit has been destroyed;
    // a new unit at the same address does not pass as the old one. Two empty references count as
    // the same.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// Looks for content, not objects: a unit is lost when its hash from before the input is found
// neither in the document now nor in a step of either undo ring. A unit that was copied or moved
// between the two modes is still found.
bool InteractionChecker::checkLost(const Seen& before, const Seen& now, Input input) {
    // A new or opened document (both rings started over) replaces everything,
    // over unsaved changes only once a question asked.
    const bool replaced = input == Input::Document && now.uOld == 0 && now.uNew == 0 && now.sOld == 0 && now.sNew == 0;
    // Replacing a document is accepted when nothing was unsaved or a modal pop-up was up since the
    // last input. Otherwise the search goes on, and since the rings were started over, it finds
    // the old units only if the new document holds the same content.
    if (replaced && (!before.unsaved || asked_)) return true;
    std::vector<uint64_t> missing;
    for (uint64_t h : before.units)
        if (std::find(now.units.begin(), now.units.end(), h) == now.units.end() &&
            std::find(missing.begin(), missing.end(), h) == missing.end())
            missing.push_back(h);
    // The edited unit's step that the ongoing gesture pushed is written in
    // place, or taken back with the whole gesture when the budget refuses
    // what its release adds.
    if (!before.stageMode && contains(gestureSteps_, before.uCur)) std::erase(missing, before.content);
    if (missing.empty()) return true;
    // Every unit held by an undo step, each object hashed once, the unit
    // steps nearest the current one first; stops once all are found.
    std::vector<const Unit*> seen;
    // Strikes the unit's content off the list and returns true once nothing is missing, which ends
    // the search. Steps share unit objects, so one that was already hashed is skipped.
    const auto found = [&](const Unit* u) {
        if (!u || std::find(seen.begin(), seen.end(), u) != seen.end()) return missing.empty();
        seen.push_back(u);
        std::erase(missing, hashUnitContent(*u));
        return missing.empty();
    };
    const UnitHistory& h = unitHistory;
    // Goes outwards from the current step: in a ring 3..8 with current step 5 it visits 5, 4, 6,
    // 3, 7, 8. The distance runs up to the full length of the ring so that both ends are reached
    // even when the current step is at one of them.
    for (int d = 0; d <= h.newest - h.oldest; ++d)
        for (int k : {h.currentStep - d, h.currentStep + d})
            if (k >= h.oldest && k <= h.newest && found(h.slots.data[k % h.capacity].get())) return true;
    const StageHistory& g = stageHistory;
    // The stage ring comes second, as each of its steps can hold many units to hash.
    for (int k = g.oldest; k <= g.newest; ++k) {
        const Stage& stage = g.slots.data[k % g.capacity];
        for (int i = 0; i < stage.units.count(); ++i)
            if (found(stage.units.data[i].get())) return true;
    }
    std::ostringstream what;
    what << missing.size() << " unit(s) the document held before the input (" << hex(missing.front())
         << ") are neither in it now nor in an undo step (unit steps " << h.oldest << ".." << h.newest << ", stage steps "
         << g.oldest << ".." << g.newest << ")" << (replaced ? ": a document with unsaved changes was replaced unasked" : "");
    return broken("lost work", what.str());
}

// sessionUnit_ is the stage unit that the unit ring's steps were made on. Going back into unit
// mode with steps left for another unit would let an undo bring the first unit's content into the
// second.
bool InteractionChecker::checkSession(const Seen& before, const Seen& now) {
    if (now.stageMode) return true;
    // A ring 0..0 with current step 0 holds only the present and may be taken over by any unit. A
    // ring 0..3 with current step 2 has two steps to undo and one to redo.
    const bool holdsSteps = now.uOld != now.uCur || now.uCur != now.uNew;
    if (before.stageMode && holdsSteps && !sameObject(now.stageUnitRef, sessionUnit_)) {
        std::ostringstream what;
        what << "unit mode began for another unit of the stage than the one the unit ring's steps were made on, with "
             << now.uCur - now.uOld << " step(s) to undo and " << now.uNew - now.uCur << " to redo";
        return broken("other unit's history", what.str());
    }
    // The ring's steps are now this unit's (a ring with nothing to undo or
    // redo holds the present alone).
    if (before.stageMode || !holdsSteps) sessionUnit_ = now.stageUnitRef;
    return true;
}

// Budget refusals ----------------------------------------------------------------

InteractionChecker::Standing InteractionChecker::stand() {
    // Records what a refusal has to leave alone: both rings with their steps, the edited unit, the
    // floating layer and the clipboard. It keeps hold of the steps themselves, so they can still
    // be compared after the ring has dropped them.
    Standing s;
    s.stageMode = stageModeNow();
    const UnitHistory& h = unitHistory;
    s.uOld = h.oldest, s.uCur = h.currentStep, s.uNew = h.newest;
    for (int k = h.oldest; k <= h.newest; ++k) s.uSlots.push_back(h.slots.data[k % h.capacity]);
    // The current step can be written in place, where its pointer would show no change, so its
    // content is hashed now.
    s.unitContent = hashUnitContent(currentUnit());
    s.floating = floatingLayer != nullptr;
    s.floatingContent = floatingLayer ? hashLayer(*floatingLayer) : 0;
    const std::shared_ptr<Model>& clip = UnitSelect::record.clipboard;
    s.clipboard = clip != nullptr;
    s.clipboardContent = clip ? hashLayer(*clip) : 0;
    const StageHistory& g = stageHistory;
    s.sOld = g.oldest, s.sCur = g.currentStep, s.sNew = g.newest;
    for (int k = g.oldest; k <= g.newest; ++k) {
        const Stage& stage = g.slots.data[k % g.capacity];
        Standing::StageStep step;
        // Copies the list of unit pointers, because the stage in the slot can itself be changed
        // later.
        step.units.assign(stage.units.data, stage.units.data + stage.units.count());
        step.layouts = hashLayouts(stage);
        s.sSlots.push_back(std::move(step));
    }
    return s;
}

namespace {

// The same unit, or another one of the same content.
bool sameUnit(const std::shared_ptr<Unit>& a, const std::shared_ptr<Unit>& b) {
    // Hashes only when the pointers differ. Two nulls are the same, a null and a unit are not.
    return a == b || (a && b && hashUnitContent(*a) == hashUnitContent(*b));
}

std::string ringText(const char* ring, int oldest, int current, int newest) {
    std::ostringstream s;
    s << ring << " steps " << oldest << ".." << newest << ", current " << current;
    return s.str();
}

}  // namespace

// Names the first thing that differs between the two states, or returns an empty string when
// nothing does. Two states can be compared only in the same mode and with the active ring's
// current step unmoved.
std::string InteractionChecker::refusalChange(const Standing& before, const Standing& now, bool* compared) {
    // A ring whose current step moved made or undid other steps in the same
    // frame: what the refusal left of it cannot be told apart.
    const bool unitStill = before.uCur == now.uCur, stageStill = before.sCur == now.sCur;
    *compared = before.stageMode == now.stageMode && (now.stageMode ? stageStill : unitStill);
    // This empty string does not mean unchanged; the caller has to look at *compared first.
    if (!*compared) return "";
    if (unitStill) {
        const std::string was = ringText("unit", before.uOld, before.uCur, before.uNew);
        if (before.uOld != now.uOld || before.uNew != now.uNew)
            return "the " + was + " (now " + ringText("unit", now.uOld, now.uCur, now.uNew) + ")";
        // Both rings have the same range here, so an index is valid in both lists.
        for (size_t i = 0; i < now.uSlots.size(); ++i) {
            const int k = before.uOld + int(i);
            // The current step may pass on its pointer alone, because the comparison after the
            // loop sets its content against the hash taken before.
            const bool same = k == now.uCur ? before.uSlots[i] == now.uSlots[i] || hashUnitContent(*now.uSlots[i]) ==
                                                                                        before.unitContent
                                            : sameUnit(before.uSlots[i], now.uSlots[i]);
            if (!same) return "unit step " + std::to_string(k) + " of the " + was;
        }
        if (hashUnitContent(currentUnit()) != before.unitContent) return "the edited unit";
        // What floats matters in unit mode only. The clipboard is compared in both modes, as long
        // as the unit ring stood still.
        if (!now.stageMode && before.floating != now.floating)
            return before.floating ? "what floated (it is gone)" : "what floats (nothing did)";
        if (!now.stageMode && before.floatingContent != now.floatingContent) return "the floating block's content";
        if (before.clipboard != now.clipboard || before.clipboardContent != now.clipboardContent)
            return "the select tool's clipboard";
    }
    if (stageStill) {
        const std::string was = ringText("stage", before.sOld, before.sCur, before.sNew);
        if (before.sOld != now.sOld || before.sNew != now.sNew)
            return "the " + was + " (now " + ringText("stage", now.sOld, now.sCur, now.sNew) + ")";
        for (size_t i = 0; i < now.sSlots.size(); ++i) {
            const Standing::StageStep &a = before.sSlots[i], &b = now.sSlots[i];
            // The counts must agree before the loop below pairs up the units, which relies on both
            // lists having the same length.
            bool same = a.layouts == b.layouts && a.units.size() == b.units.size();
            for (size_t u = 0; same && u < a.units.size(); ++u) same = sameUnit(a.units[u], b.units[u]);
            if (!same) return "stage step " + std::to_string(before.sOld + int(i)) + " of the " + was;
        }
    }
    return "";
}

// One matching baseline is enough. If the edit came in one frame and its refusal in the next, the
// frame's baseline already contains the edit and only the input's baseline matches.
void InteractionChecker::checkRefusal(const Standing& now, const char* rule, const char* popup) {
    // As before the frame that refused, or as before the input (a refusal
    // may come a frame after the edit it refuses).
    bool frameCompared = false, inputCompared = false;
    const std::string byFrame = refusalChange(frameStart_, now, &frameCompared);
    const std::string byInput = refusalChange(inputStart_, now, &inputCompared);
    if ((frameCompared && byFrame.empty()) || (inputCompared && byInput.empty())) return;
    // When neither state can be compared, nothing can be said about the refusal, and it passes.
    if (!frameCompared && !inputCompared) return;
    // Calls fail() directly, so the list of ignored rules has no effect on refusals.
    fail(rule, std::string(popup) + " changed " +
                             (frameCompared ? byFrame + " from what it was before the frame that refused it"
                                            : byInput + " from what it was before the input"));
}

std::string InteractionChecker::errorText(const Popup& p) {
    // The id may be null and is tested before strcmp. Closed pop-ups and those that are not errors
    // all give an empty string, which afterFrame() reads as no error.
    return p.body && p.id && std::strcmp(p.id, "error") == 0 ? std::string(p.text) : std::string();
}

// Has to run before every frame; otherwise a refusal would be measured against the state of some
// earlier frame.
void InteractionChecker::beforeFrame() {
    if (!failed()) frameStart_ = stand();
    noteQuestion();
}

void InteractionChecker::noteQuestion() {
    // Any modal pop-up on top counts as a question. It is looked for before and after the frame,
    // and the flag stays up until observe() or start() clears it.
    if (ImGui::GetTopMostPopupModal()) asked_ = true;
}

void InteractionChecker::afterFrame() {
    bool refused = false, loadFailed = false;
    for (int i = 0; i < Popup::kCount; ++i) {
        std::string text = errorText(*Popup::at(i));
        std::string& shown = errorShown_[size_t(i)];
        // Counts an error when its text appears or changes. One that stays open over many frames
        // counts once, and one that closes and comes back counts again.
        if (!text.empty() && text != shown) {
            // rfind with position 0 can match only at the start of the text, so this is a prefix
            // test.
            if (text.rfind("edit refused", 0) == 0) {
                ++editRefusals_;
                refused = true;
            } else {
                ++otherErrors_;
                lastErrorText_ = text;
                if (text.rfind("load error", 0) == 0) ++loadErrors_, loadFailed = true;
            }
        }
        // Must follow the comparison above, which needs the text of the previous frame.
        shown = std::move(text);
    }
    noteQuestion();
    // Refused edits are checked only while budget checks are on, failed loads in any case.
    if ((refused && budgetChecks_) || loadFailed) {
        if (failed()) return;
        const Standing now = stand();
        if (refused && budgetChecks_) checkRefusal(now, "refused edit", "a refused edit (the \"edit refused\" pop-up)");
        if (loadFailed) checkRefusal(now, "failed load", "a failed load (the \"load error\" pop-up)");
    }
}

bool InteractionChecker::check(const Seen& before, const Seen& now, Input input) {
    // A document opened in place of the edited one may bring the other mode.
    if (before.stageMode != now.stageMode) return input == Input::Document || checkSwitch(before, now);
    return now.stageMode ? checkStage(before, now, input) : checkUnit(before, now, input);
}

bool InteractionChecker::checkSwitch(const Seen& before, const Seen& now) {
    if (now.stageMode) {
        // A floating block the switch would put down, refused for the
        // budget, stays out of the unit taken along.
        const bool refused = editRefusals_ > refusalsObserved_ && now.stageUnitContent == before.content;
        // The switch puts a floating block down into the unit, so the stage has to end up with
        // what was shown and not with the bare content from before.
        if (now.stageUnitContent != before.shownContent && !refused)
            return broken("mode switch", "stage mode began with a current unit other than the unit shown in unit mode (" +
                                             hex(now.stageUnitContent) + " for " + hex(before.shownContent) +
                                             "; the unit left in unit mode " + hex(now.content) + ")");
        return true;
    }
    // Unit mode begins with the stage's current unit as it is then: a double
    // click in the unit list makes the unit under it current and edits it.
    // The stage's unit itself is not changed on the way.
    const uint64_t staged = now.stageUnit ? hashUnitContent(*now.stageUnit) : 0;
    // A stage without a current unit gives 0 here. If the same unit is current as before the
    // switch, its content must not have changed either; if another one became current, only its
    // match with the edited unit is tested.
    if (now.content != staged || (now.stageUnit == before.stageUnit && staged != before.stageUnitContent))
        return broken("mode switch", "unit mode began with another unit than the stage's current one");
    return true;
}

// Compares two unit mode snapshots in this order: restarted history, undo and inputs that must
// change nothing, lost steps, edits without a step, and finally what the view shows.
bool InteractionChecker::checkUnit(const Seen& before, const Seen& now, Input input) {
    // A new or opened document starts a new history: nothing to compare.
    const bool replaced = now.uOld == 0 && now.uCur == 0 && now.uNew == 0 &&
                          (input == Input::Document || slotAt(before, 0) != now.uSlots[0]);
    // A ring with step 0 alone is a restart only if a document was opened or step 0 is another
    // object than before. The same object means a ring with nothing pushed yet, which is compared
    // as usual.
    if (replaced) return checkPreview(now);
    const bool moved = before.uOld != now.uOld || before.uCur != now.uCur || before.uNew != now.uNew ||
                       before.uSlots != now.uSlots;
    const bool sameLayers = before.layerIndex == now.layerIndex && before.shownLayers.size() == now.shownLayers.size();
    if (input == Input::Undo && now.uCur < before.uCur && now.floating)
        return broken("floating after undo", "an undo stepped the unit history back from step " +
                                                 std::to_string(before.uCur) + " and left a floating layer");
    if (input == Input::HeldBack && (moved || now.content != before.content || !sameLayers ||
                                     now.shownLayers != before.shownLayers))
        return broken("held-back press", "a press of another button during a drag that had moved beyond half a unit "
                                         "changed the unit, its history or what the view shows of it");
    // Applies only with no button held before or after, since a pointer move during a drag may
    // well edit.
    if (input == Input::Quiet && !before.held && !now.held) {
        // A step that changed nothing, taken back when its tool closed by
        // itself (a colour picker closed as the window lost the focus).
        const bool emptyStepTakenBack = now.uOld == before.uOld && now.uCur == before.uCur - 1 &&
                                        now.uNew == before.uNew - 1 && now.content == before.content;
        if (moved && !emptyStepTakenBack)
            return broken("quiet input", "the unit history moved on a pointer move or frames without input");
        if (now.content != before.content) return broken("quiet input", "the unit changed without input");
        if (!sameLayers || now.shownLayers != before.shownLayers)
            return broken("quiet input", "what the view shows of the unit changed without input");
    }
    // Steps pushed by this input: slots not seen before at their step.
    std::vector<int> pushed;
    for (int k = now.uOld; k <= now.uNew; ++k)
        if (slotAt(before, k) != slotAt(now, k)) pushed.push_back(k);
    // Steps seen before that are gone or replaced.
    const int pushBase = std::max(before.uOld, before.uCur - (input == Input::Undo ? 1 : 0));
    for (int k = before.uOld; k <= before.uNew; ++k) {
        const bool kept = slotAt(now, k) == slotAt(before, k);
        // A step of the ongoing gesture may vanish, because the gesture can be taken back as a
        // whole.
        if (kept || contains(gestureSteps_, k)) continue;
        // A push may drop the redo steps after the base and the oldest steps of a full ring. From
        // 0..5 with current step 3, a push that leaves 0..4 replaces step 4 and drops step 5, both
        // above 3. For an undo the base is one lower, as it may step back before something new is
        // pushed.
        const bool droppedByPush = !pushed.empty() && (k > pushBase || k < now.uOld);
        if (!droppedByPush) {
            std::ostringstream what;
            what << "unit step " << k << " (of " << before.uOld << ".." << before.uNew << ", current " << before.uCur
                 << ") is gone without a new step taking its place; now " << now.uOld << ".." << now.uNew
                 << ", current " << now.uCur;
            return broken("lost step", what.str());
        }
    }
    std::vector<int> gesture = gestureSteps_;
    for (int k : pushed)
        if (!contains(gesture, k)) gesture.push_back(k);
    // Only steps of the gesture, including those just pushed, may be rewritten in place. Every
    // other step has to keep its content.
    const bool writable = contains(gesture, now.uCur);
    // Compares with the content recorded when the step was finished, so it also catches a change
    // that comes to light only when an undo or redo returns to that step.
    const auto done = finished_.find({now.uCur, now.unit});
    if (!writable && done != finished_.end() && done->second.content != now.content) {
        std::ostringstream what;
        what << "unit step " << now.uCur << " changed after its gesture had ended, without a new step";
        return broken("silent edit", what.str());
    }
    // Covers a current step that has no finished record to compare with.
    if (!moved && !writable && now.content != before.content)
        return broken("silent edit", "the unit changed without a new undo step");
    // What the view shows of the current layer may change with a pending preview.
    if (sameLayers && !moved && !writable) {
        // A preview in either snapshot will do, since one that goes away changes the view as much
        // as one that appears.
        const bool pending = (before.floating && before.floating != staleFloating_) ||
                             (now.floating && now.floating != staleFloating_);
        for (size_t i = 0; i < now.shownLayers.size(); ++i) {
            if (now.shownLayers[i] == before.shownLayers[i]) continue;
            // The floating layer is shown in place of the current layer, so a preview cannot
            // account for a change in another one.
            if (int(i) == now.layerIndex && pending) continue;
            return broken("stale preview",
                          "the shown layer " + std::to_string(i) +
                              " changed without an undo step while no preview was pending (a floating block already "
                              "in the document moved)");
        }
    }
    return checkPreview(now);
}

// A pending preview may differ from the layer under it only inside the boxes of its tool and their
// mirror images. A difference elsewhere shows that the preview was built from an older state of
// the layer.
bool InteractionChecker::checkPreview(const Seen& now) {
    if (!now.floating || now.floating == staleFloating_) return true;
    std::vector<IntBox> boxes;
    if (now.tool == unitTool(UnitToolId::Select) && UnitSelect::record.state == 1) {
        const int* size = currentUnit().currentLayer()->size;
        // Accepts voxels in the box of the present parameters or of the last ones.
        boxes = {UnitSelect::footprint(UnitSelect::record.selectParams, size),
                 UnitSelect::footprint(UnitSelect::record.lastSelectParams, size)};
    } else if (now.tool == unitTool(UnitToolId::Prim)) {
        boxes = {UnitPrim::record.params.box, UnitPrim::record.lastParams.box};
    } else {
        return broken("preview drift", "a floating block outlives its tool (it floats while neither the select tool "
                                       "holding a block nor the primitive tool is current)");
    }
    const Model& layer = *currentUnit().currentLayer();
    const Model& f = *now.floating;
    // The sizes must agree before the loop, which uses one index from the floating block to read
    // both layers.
    for (int a = 0; a < 3; ++a)
        if (layer.size[a] != f.size[a]) return broken("preview drift", "the floating block's layer has another size");
    int outside = 0;
    int first[3] = {0, 0, 0};
    for (int z = 0; z < f.size[2]; ++z)
        for (int y = 0; y < f.size[1]; ++y)
            for (int x = 0; x < f.size[0]; ++x) {
                const int i = f.index(x, y, z);
                short cl, cf;
                const bool sl = solidAt(layer, i, &cl), sf = solidAt(f, i, &cf);
                // Both solidity and colour have to match, so a voxel that was only recoloured
                // counts as a difference.
                if (sl == sf && cl == cf) continue;
                if (inRegion(boxes, CoreData::shell.unitOptions.mirror, f.size, x, y, z)) continue;
                if (outside++ == 0) first[0] = x, first[1] = y, first[2] = z;
            }
    if (outside == 0) return true;
    std::ostringstream what;
    what << "the floating block differs from the layer under it in " << outside
         << " voxels outside the box its tool places, first at (" << first[0] << ", " << first[1] << ", " << first[2]
         << "): it was not rebuilt when the layer changed";
    return broken("preview drift", what.str());
}

// The stage counterpart of checkUnit(). It follows the ring by its step numbers and the stage by
// its layouts and units.
bool InteractionChecker::checkStage(const Seen& before, const Seen& now, Input input) {
    const bool replaced = now.sOld == 0 && now.sCur == 0 && now.sNew == 0 &&
                          (input == Input::Document || before.sNew != 0);
    if (replaced) return true;
    const bool moved = before.sOld != now.sOld || before.sCur != now.sCur || before.sNew != now.sNew;
    if (input == Input::HeldBack && (moved || now.layouts != before.layouts))
        return broken("held-back press", "a press of another button during a drag that had moved beyond half a unit "
                                         "changed the layouts or the stage history");
    if (input == Input::Quiet && !before.held && !now.held) {
        if (moved) return broken("quiet input", "the stage history moved on a pointer move or frames without input");
        if (now.layouts != before.layouts || now.stageUnits != before.stageUnits)
            return broken("quiet input", "the stage changed without input");
    }
    // Matches units by object. Stage mode may add, remove or arrange units, but one that is still
    // there must keep its content.
    for (const auto& [unit, content] : now.stageUnits)
        for (const auto& [old, oldContent] : before.stageUnits)
            if (unit == old && content != oldContent) return broken("stage edit", "a unit's content changed in stage mode");
    // A unit added without a step would go with the step before it at the next undo.
    const auto wasThere = [&before](const std::pair<const Unit*, uint64_t>& u) {
        return std::any_of(before.stageUnits.begin(), before.stageUnits.end(),
                           [&u](const std::pair<const Unit*, uint64_t>& old) { return old.first == u.first; });
    };
    if (!moved && !std::all_of(now.stageUnits.begin(), now.stageUnits.end(), wasThere))
        return broken("stage edit", "a unit was added to the stage without a stage undo step");
    if (now.sNew < before.sNew) {
        const int pushBase = before.sCur - (input == Input::Undo ? 1 : 0);
        // A shorter ring is fine only if a push cut off the redo steps. From 0..5 with current
        // step 2 to 0..3 with current step 3 passes, as 3 is above the base 2; 0..3 with current
        // step 2 fails, as nothing new was pushed.
        if (!(now.sCur == now.sNew && now.sCur > pushBase)) {
            std::ostringstream what;
            what << "stage steps " << now.sNew + 1 << ".." << before.sNew << " are gone without a new step";
            return broken("lost step", what.str());
        }
    }
    // Layouts may change without a step for the wheel, or while the newest step is current and
    // still open for merging (stageMarkLive_).
    if (now.layouts != before.layouts && !moved && input != Input::Wheel && !(stageMarkLive_ && now.sCur == now.sNew))
        return broken("stage edit", "the layouts changed without a stage undo step");
    return true;
}

// Drops everything tied to step numbers or to a floating layer. After a mode switch or a new
// document the same numbers can stand for other steps.
void InteractionChecker::rebase() {
    gestureSteps_.clear();
    finished_.clear();
    staleFloating_ = nullptr;
    stageMarkLive_ = false;
}

void InteractionChecker::remember(const Seen& before, const Seen& now, Input input) {
    if (before.stageMode != now.stageMode) return rebase();
    if (now.stageMode) {
        const bool replaced = now.sOld == 0 && now.sCur == 0 && now.sNew == 0 &&
                              (input == Input::Document || before.sNew != 0);
        // A history key that moved the stage ends the edit that steps merge
        // into; one the editor refused (a pop-up open, a button held) leaves
        // it going.
        const bool historyKey = input == Input::Undo || input == Input::Redo;
        const bool moved = before.sOld != now.sOld || before.sCur != now.sCur || before.sNew != now.sNew;
        // A push opens the newest step for merging; a restart, a move back or a history key that
        // moved the ring closes it. Otherwise the mark stays as it was.
        if (replaced || (historyKey && moved) || now.sCur < before.sCur)
            stageMarkLive_ = false;
        else if (!historyKey && now.sCur > before.sCur && now.sNew == now.sCur)
            stageMarkLive_ = true;
        return;
    }
    if (now.uOld == 0 && now.uCur == 0 && now.uNew == 0 &&
        (input == Input::Document || slotAt(before, 0) != now.uSlots[0]))
        rebase();
    std::vector<int> pushed;
    for (int k = now.uOld; k <= now.uNew; ++k)
        if (slotAt(before, k) != slotAt(now, k)) pushed.push_back(k);
    for (int k : pushed)
        if (!contains(gestureSteps_, k)) gestureSteps_.push_back(k);
    // Numbers that left the ring must go, or a later step that gets the same number would count as
    // part of this gesture and be free to change.
    std::erase_if(gestureSteps_, [&](int k) { return k < now.uOld || k > now.uNew; });
    // A floating layer that a new step just put into the layer (a new layer
    // object that holds what it shows) is no preview any more. A block the
    // select tool still holds lifted is one, even when it shows nothing more
    // than the layer (moved out of the layer's bounds, or empty). So is a
    // floating layer the tool made anew after the step (a primitive preview
    // made by the wheel inside the box just put down): only one that
    // outlived the step was put down with it.
    const bool lifted = now.tool == unitTool(UnitToolId::Select) && UnitSelect::record.state == 1;
    if (!now.floating) {
        staleFloating_ = nullptr;
    } else if (!pushed.empty() && !lifted && now.floating == before.floating &&
               now.currentModel != before.currentModel && now.currentLayer == now.floatingLayer) {
        // From now on this layer is no pending preview: checkPreview() skips it, and checkUnit()
        // no longer accepts it as a reason for a changed view.
        staleFloating_ = now.floating;
        stalePin_ = floatingLayer;
    } else if (now.floating != staleFloating_) {
        staleFloating_ = nullptr;
    }
    // The gesture goes on while a button is held, or while a pop-up is open after steps were
    // pushed, as with a colour picker that keeps rewriting its step.
    if (now.held || (now.popup && !gestureSteps_.empty())) {
        // A current step outside the gesture is already final, so its content is recorded even
        // though the gesture goes on.
        if (!contains(gestureSteps_, now.uCur)) finished_[{now.uCur, now.unit}] = {now.content, *unitHistory.current()};
        return;
    }
    // The gesture is over: its steps keep their content from now on.
    for (int k : gestureSteps_) {
        const Unit* slot = slotAt(now, k);
        // The current step is left out here because it is recorded below from the hash that the
        // snapshot already has.
        if (slot && k != now.uCur)
            finished_[{k, slot}] = {hashUnitContent(*slot), unitHistory.slots.data[k % unitHistory.capacity]};
    }
    gestureSteps_.clear();
    // Also runs when no gesture was going on, so a step reached by undo or redo gets a record. If
    // a silent edit was looked past, its new content becomes the expected one.
    finished_[{now.uCur, now.unit}] = {now.content, *unitHistory.current()};
}

}  // namespace support
