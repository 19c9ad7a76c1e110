#pragma once
// Loading the script run-time library, binding its entry points into ScriptRuntimeEntryTable
// and starting it with the process command line as UTF-8 arguments.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

// options, root and extra are handed to ScriptRuntimeStart unchanged; the fourth value is
// ignored. False (with every slot null and the library unloaded) when the library cannot be
// loaded, lacks any entry or refuses to start.
bool BindScriptRuntime(int32_t options, const CoreString& root, const CoreString& libraryPath,
                       int32_t ignored, int32_t extra);

// Empties the table and unloads the library; harmless when nothing is bound.
void UnbindScriptRuntime();
