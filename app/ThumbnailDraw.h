// ThumbnailDraw.h - the shell's drawing of unit thumbnails. The document
// cannot draw (it has no GL scene code), so Unit::updateThumbnail calls the
// drawer the shell installs here.
#pragma once

#include "document/Unit.h"

// Draws the unit's visible layers into its 52 x 52 thumbnail; without force,
// only while the thumbnail is narrower than 2. Needs the GL context current;
// leaves framebuffer 0 bound.
void drawUnitThumbnail(Unit& unit, bool force);
// Makes Unit::updateThumbnail draw through drawUnitThumbnail.
void installThumbnailDrawer();
