#pragma once
// Start-up and shutdown of the object runtime, in the order its data forces:
//   memory system (built on first use), RegisterBuiltinClasses, BuildClassTables,
//   [message ids in name order], RunPostInitCallbacks, [message dispatch table], [manager table],
//   CreateStartupManagers.
// The bracketed steps belong to the message and manager code and run from here once they exist.

// Runs the start-up steps on the calling thread, which becomes the main thread.
void StartObjectRuntime();
// Destroys the start-up managers, runs the clean-up callbacks and frees the class tables and the
// object map.
void StopObjectRuntime();

// The global managers that exist from start-up to shutdown (the playback manager of slot 8), each
// made through the class its manager-table slot resolved to and entered into the slot; a slot that
// already holds a manager is left alone. Needs the resolved table (ResolveManagerTableTypeIds).
// A slot whose class is missing or is no manager is reported (mode 0x8011) and stays empty.
void CreateStartupManagers();
// Destroys them (which empties their slots).
void DestroyStartupManagers();
