// EditingReset.h - the editor's whole editing state back as at start-up,
// whatever gesture, tool or pop-up was under way: every tool's record and
// both controllers' records (CoreIF and CtrlIF resetRecord: the unit and
// stage modes' editing records among them), the shell's record
// (CoreData::shell) with the unit controller current with its View tool and
// nothing requested, the view at its home pose with no camera animation, and
// every pop-up closed with no ImGui item active or dragged. Nothing held is written to the document: a
// lifted block or a preview is dropped, an open stroke is forgotten. The
// document and its histories are not touched (the controllers' init makes a
// fresh document).
#pragma once

void resetEditingState();
