// RenderPost.h - the post-process of a composed picture: vignette and outline.
//
// The vignette map holds, per pixel, ((x - cx) / cx)^2 + ((y - cy) / cy)^2
// with (cx, cy) the picture's centre: 0 there, 1 at the middle of each edge,
// 2 in the corners. A rate r darkens each pixel's colour by r x map (black
// where that exceeds 1), keeping its alpha. The outline overlay, when it has
// the picture's size, lays the dark-grey line colour (0.1, 0.1, 0.1) over
// each pixel by the overlay's alpha.
//
// Runs on the pass thread; the row loop is a parallel loop, each worker
// writing its own rows. The map is rebuilt only when the size changes.
#pragma once

#include "zq/Mem.h"

void buildVignetteMap(zq::Mem2<float>& map, int width, int height);

// Rewrites the picture in place; `map` is the caller's cache of the weights.
void postProcessPicture(zq::Mem2<zq::Col4>& picture, const zq::Mem2<zq::Col4>* overlay, float rate,
                        zq::Mem2<float>& map);
