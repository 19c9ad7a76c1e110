#pragma once
// Start-up and shutdown of the object runtime, in the order its data forces:
//   memory system (built on first use), RegisterBuiltinClasses, BuildClassTables,
//   [message ids in name order], RunPostInitCallbacks, [message dispatch table], [manager table].
// The bracketed steps belong to the message and manager code and run from here once they exist.

// Runs the start-up steps on the calling thread, which becomes the main thread.
void StartObjectRuntime();
// Runs the clean-up callbacks and frees the class tables and the object map.
void StopObjectRuntime();
