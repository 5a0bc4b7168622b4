/*
 * Keeps a fixed table of pop-up records and runs them through ImGui. Filling a record stores its
 * callbacks and raises the open request; the next full pass opens the pop-up, draws it through the
 * stored begin and body, and in a later frame frees the record once ImGui has closed it. Message
 * boxes take the same path, with a ready-made body that reads the record's text and button
 * callbacks.
 */
#include "app/Popup.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Widgets.h"

namespace {

Popup* table() {
    static Popup records[10];
    return records;
}

}  // namespace

Popup* Popup::at(int i) { return table() + i; }

Popup* Popup::alloc() {
    // Only an empty body marks a record as free, so a record handed out here must get its body
    // before the next alloc, or the same one is returned again.
    for (int i = 0; i < kCount; ++i)
        if (!table()[i].body) return table() + i;
    return nullptr;
}

void Popup::setup(Popup* p, const char* id, std::function<void()> onOpen, std::function<void()> body, bool modal,
                  bool titled) {
    p->id = id;
    p->onOpen = std::move(onOpen);
    p->body = std::move(body);
    p->openRequest = true;
    p->flags = titled ? kTitledFlags : kUntitledFlags;
    if (modal)
        p->begin = [p] { return p->beginModal(); };
    else
        p->begin = [p] { return p->beginPlain(); };
}

void Popup::openMessage(Popup* p, const char* id, const char* text, std::function<void()> onOpen,
                        std::function<void()> onOk, std::function<void()> onCancel) {
    // Copies at most 511 characters and the terminator, so the caller's text need not outlive this
    // call; null becomes an empty message.
    std::snprintf(p->text, sizeof(p->text), "%s", text ? text : "");
    p->onOk = std::move(onOk);
    p->onCancel = std::move(onCancel);
    p->onOpen = std::move(onOpen);
    p->body = [p] { drawMessage(p); };
    p->id = id;
    p->openRequest = true;
    p->flags = kTitledFlags;
    p->begin = [p] { return p->beginModal(); };
}

bool Popup::beginModal() { return ImGui::BeginPopupModal(id, nullptr, flags); }

bool Popup::beginPlain() { return ImGui::BeginPopup(id, flags); }

// Clearing the body is what frees the record. The text, id, flags and onOpen keep their old
// values, so they say nothing about whether a record is in use.
void Popup::reset() {
    openRequest = false;
    body = nullptr;
    begin = nullptr;
    onOk = nullptr;
    onCancel = nullptr;
}

void Popup::drawMessage(Popup* p) {
    // The first line is the title row; further lines are centred plain text,
    // drawn as they are (a "##" in a file name hides nothing).
    const char* newline = std::strchr(p->text, '\n');
    const int titleLength = newline ? int(newline - p->text) : int(std::strlen(p->text));
    char label[600];
    // ImGui hides what follows "##" but still uses it for the identifier. The longest title, 511
    // characters, fits with the suffix.
    std::snprintf(label, sizeof(label), "%.*s##message", titleLength, p->text);
    popupTitle(label);
    for (const char* rest = newline; rest;) {
        const char* start = rest + 1;
        rest = std::strchr(start, '\n');
        const char* end = rest ? rest : start + std::strlen(start);
        const float width = ImGui::CalcTextSize(start, end).x;
        // A line wider than the window would get a negative start, so it begins at the left
        // padding instead.
        ImGui::SetCursorPosX(std::max((ImGui::GetWindowWidth() - width) * 0.5f, ImGui::GetStyle().WindowPadding.x));
        ImGui::TextUnformatted(start, end);
    }

    // The row is laid out for the buttons that exist: with only onCancel set, n is 1 and cancel
    // takes position 0; with both set it takes position 1.
    const int n = (p->onOk ? 1 : 0) + (p->onCancel ? 1 : 0);
    bool okDrawn = false;
    if (p->onOk) {
        okDrawn = true;
        centerInRow(n, 100, 0);
        if (ImGui::Button("ok##message", ImVec2(100, 0))) {
            p->onOk();
            ImGui::CloseCurrentPopup();
        }
    }
    if (p->onCancel) {
        centerInRow(n, 100, okDrawn ? 1 : 0);
        if (ImGui::Button("cancel##message", ImVec2(100, 0))) {
            p->onCancel();
            ImGui::CloseCurrentPopup();
        }
    }
}

namespace {

// Begins the record's window, draws its body and ends it; nothing when
// ImGui holds its pop-up closed.
void drawWindow(Popup* p) {
    // ImGui wants EndPopup only after a begin that returned true, hence the early return.
    if (!p->begin || !p->begin()) return;
    // The body may free or refill its record (an "ok" that opens another
    // message): call a copy so the callable outlives the call.
    const std::function<void()> body = p->body;
    if (body) body();
    ImGui::EndPopup();
}

}  // namespace

void Popup::drawAll() {
    for (int i = 0; i < kCount; ++i) {
        Popup* p = table() + i;
        if (!p->body) continue;
        // Remembered before drawing so that a record opened in this pass isn't freed in it; if its
        // pop-up closes at once, the next pass frees the record.
        const bool requested = p->openRequest;
        if (requested) {
            ImGui::OpenPopup(p->id);
            if (p->onOpen) p->onOpen();
        }
        drawWindow(p);
        if (!requested && !ImGui::IsPopupOpen(p->id)) p->reset();
        p->openRequest = false;
    }
}

void Popup::drawShown() {
    for (int i = 0; i < kCount; ++i) {
        Popup* p = table() + i;
        if (p->body && ImGui::IsPopupOpen(p->id)) drawWindow(p);
    }
}
