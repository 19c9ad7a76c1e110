#pragma once
// The per-user folders the application shell needs before the engine starts: the local
// application-data folder, the temporary folder, and the lookup of optional user data files.
// Every folder is UTF-8 with '/' separators and ends in '/', so a file name can follow directly.
// A failed query answers "" and is tried again on the next call; a success is cached for the run.
// Main thread only.

#include "core/memory/category_stl_allocator.h"

// The per-user local application-data folder.
const CoreString& GetSpecialFolderPath();
// The operating system's temporary folder.
const CoreString& GetTempFolderPath();

// The full path of the optional user data file name + ".cfg" in the "Profile" folder below the
// path service's root (or in its "Custom" folder when that exists), when the file exists; else
// name itself. The answer stays valid until the next call.
const char* FindUserDataFile(const char* name);
