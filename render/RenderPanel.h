// RenderPanel.h - the lights panel of the render tools.
//
// Under the render panel the side window lists the ambient light (a row that
// "add ambient" brings back once deleted) and up to two directional lights
// ("add light"), each with its colour swatch (right click: colour picker),
// intensity and shadow strength, and for a directional light a 48 x 40
// picture of its direction with its pitch and yaw. A press on a light's name
// offers "reset" and "delete". Every control writes the tool's settings.
// Buttons and rows act on the press of the mouse button, and ask for the
// next frame so that the view shows what they did.
#pragma once

#include "render/CoreRender.h"
#include "zq/FrameBuffer.h"

// The direction picture of one light slot: drawn again only when the
// light's angles change.
struct LightPreview {
    zq::FrameBuffer buffer;
    int pitch = 0, yaw = 0;
    bool drawn = false;
};

// A button of the render panels: true in the frame of the left press.
bool renderButton(const char* label, float width, float height);

// One light's colour swatch with its picker ("light popup <index>"), then
// its intensity and shadow strength.
void drawLightRow(zq::PathTrace::AmbLight& light, int index);

// The ambient row and the light rows of the settings; `previews` holds the
// direction pictures of the light slots, made on first use and kept.
void drawLightsPanel(CoreRender& settings, LightPreview (&previews)[4]);

// Draws the arrow of a light turned by pitch and yaw into the preview's
// 48 x 40 buffer (four samples, resolved), unless it shows those angles.
void drawLightPreview(LightPreview& preview, int pitch, int yaw);
