// FieldScope.h - typed fields that stay with the item they were typed for.
//
// While a text or number field is active, ImGui writes its text back into
// the value the field shows at every frame. A field drawn for "the current
// layout" or "the selected bone" under one ID for every item would so write
// what was typed for one item into the next one as soon as the selection
// changes. Two rules keep the typing with its item:
// - the fields of one item are drawn inside a FieldScope of the item's
//   identity: when a panel click makes another item current, the first
//   item's field is no longer drawn and ImGui lets it go;
// - a press or a wheel turn that reaches the view ends the typing before the
//   tool sees it (endTyping), since the tool may change the selection before
//   ImGui's next frame.
// What a field had already applied stays with its item; text that applies
// only at Enter is dropped.
#pragma once

class FieldScope {
public:
    // `kind` tells apart the scopes of one window (a bone, an IK entry);
    // `item` is the item's identity within its kind (its index).
    FieldScope(const char* kind, int item);
    ~FieldScope();
    FieldScope(const FieldScope&) = delete;
    FieldScope& operator=(const FieldScope&) = delete;

    // Lets go of the active field, if any, without writing its text anywhere.
    static void endTyping();
};
