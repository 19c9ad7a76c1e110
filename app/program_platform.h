#pragma once
// What the program takes from the system it runs on: the seconds clock of its frame loop and the
// script run-time library. On Windows the clock is the platform timer (GetSecondsSinceStart) and
// the library is our DLL, which the build places next to the program; the Linux build (the host
// leg's) reads a steady clock and loads no script library, so it runs without scripts.

#include "core/memory/category_stl_allocator.h"

// Monotonic seconds; the first call answers 0. Main thread.
double ProgramSecondsSinceStart();

// Loads, binds and starts the script run time. False when there is none: a library that cannot be
// bound is reported (the binder has logged why) and the program goes on without scripts. What
// was bound, or why nothing was, is described in description.
bool BindProgramScriptRuntime(CoreString& description);
// Empties the entry table and unloads the library; harmless when nothing is bound.
void UnbindProgramScriptRuntime();
