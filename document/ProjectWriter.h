// ProjectWriter.h - a whole stage as the entries of a "1.0" project document.
//
// writeDocument appends to a tagged container writer (IOWriter.h):
//   (.zvr)1.0  (.env)win 0.10.5
//   [unit]     per unit: (name) (size) {palette} [model]... [bone]...
//     [model]  per layer: (option) (name) (size)? {bin0} {bin1}
//     [bone]   per bone in preorder, only when there is more than the root:
//              (name) (link) (vecs) (refs)? [ik]... with (lock) (limi)
//   [layout]   per layout: (unit) (trns)
// The palette holds entries up to the last one that is not white or that
// some layer uses, four bytes each. A layer writes its own (size) only when
// it differs from the size in force (the unit's, or the layer's before), so
// that layers of different sizes come back intact; files whose layers share
// one size are exactly the classic layout. A layout whose unit is not in the
// unit list is left out (no reader can place it). Names are kept readable by
// the reader: a line feed becomes a blank and an empty name a default one.
//
// Writing fails, with nothing usable in the writer, when a layer cannot be
// encoded (a colour index above 255, or a size no reader accepts) or when a
// number lies outside its bound (ValueBounds.h).
#pragma once

#include "document/IOWriter.h"
#include "document/Stage.h"

// False when the stage holds a layer or a number the format cannot store.
bool writeDocument(zq::IO::Writer& writer, const Stage& stage);
