// VoxDefaultPalette.h - the colours a VOX file uses when it has no RGBA chunk.
//
// The format leaves the chunk out when a model keeps the default colours.
// Entry c is r, g, b, a of colour index c (1..255); entry 0 is unused (zero).
#pragma once

extern const unsigned char voxDefaultPalette[256][4];
