#pragma once

namespace quillary_device {

class QuillaryDevice;

// Sync on a device, through the reader's sync interface as the reader screen uses it:
// - "open" also opens sync: object sync (promoted from whole archives when the document never
//   synced as objects) for a document with an object store, else whole-archive sync. The reply
//   tells the "mode" and whether object sync opened in "conflict".
// - "sync" synchronizes the engine's checkpoint; "review" answers the server head of a conflict
//   and remembers it; "keepLocal" keeps this device's notes on top of the reviewed head (in
//   object mode the reviewed tree is downloaded into the local store first).
// - "history [before]" lists the stored revisions; "revision N" fetches the whole archive of a
//   revision (its SHA-256 and size); "fetchRevision N" downloads the tree of an object revision
//   into the local store through a transport pinned at it, and the engine validates it.
void addSyncCommands(QuillaryDevice& device);

}  // namespace quillary_device
