// Popup.h - the pop-up table: ten records through which every pop-up window
// of the program is opened and drawn.
//
// An opener takes a free record (alloc), fills it (setup or openMessage) and
// sets its open request; drawAll, run by the main window at the end of every
// focused frame and outside any other window, opens and draws every used
// record. A record is free while its body is empty; it is freed in the first
// frame after opening in which ImGui no longer reports its pop-up as open.
// Records never move, so callbacks may keep a record's address.
#pragma once

#include <functional>

struct Popup {
    bool openRequest = false;
    const char* id = nullptr;  // ImGui identifier and title; must outlive the pop-up
    std::function<void()> body;
    std::function<void()> onOpen;
    std::function<bool()> begin;
    char text[512] = {};
    std::function<void()> onOk;
    std::function<void()> onCancel;
    int flags = 0;

    // ImGui window flags: NoResize + AlwaysAutoResize, plus NoTitleBar when untitled.
    static constexpr int kTitledFlags = 66;
    static constexpr int kUntitledFlags = 67;

    static constexpr int kCount = 10;

    static Popup* at(int i);
    // The free record with the lowest index, or null when all ten are in use.
    static Popup* alloc();
    static void setup(Popup* p, const char* id, std::function<void()> onOpen, std::function<void()> body, bool modal,
                      bool titled);
    // A modal, titled message box; texts of 512 bytes or more are cut. The
    // text's first line is the message row; lines after a line feed are
    // centred under it.
    static void openMessage(Popup* p, const char* id, const char* text, std::function<void()> onOpen,
                            std::function<void()> onOk, std::function<void()> onCancel);
    bool beginModal();
    bool beginPlain();
    void reset();
    static void drawMessage(Popup* p);
    static void drawAll();
    // Draws the pop-ups ImGui holds open, as they are: none is opened, freed
    // or has its open request cleared (a repaint of a window without the
    // focus, which runs no pop-up).
    static void drawShown();
};
