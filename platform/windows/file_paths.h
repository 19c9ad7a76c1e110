#pragma once
// UTF-8 paths against the file system: absolute paths and the base directory, the executable's
// path, existence tests, directory creation and the two program file flags.

#include <cstdint>
#include <string>

#include "core/memory/category_stl_allocator.h"

// Program file flags of SetFileFlags.
constexpr uint32_t kFileFlagTemporary = 1;
constexpr uint32_t kFileFlagNotIndexed = 2;

bool IsAbsolutePath(const CoreString& path);
// Absolute paths are copied; every other path is joined to the base directory.
void MakeAbsolutePath(CoreString& out, const CoreString& path);
void SetBaseDirectory(const CoreString& path);
const CoreString& GetBaseDirectory();

// The process's own module file, with '/' separators.
CoreString GetExecutablePath();
void GetExecutablePath(std::string& out);

bool IsExistingFile(const CoreString& path);
bool IsExistingDirectory(const CoreString& path);
bool CreateDirectoryIfMissing(const CoreString& path);
bool SetFileFlags(const CoreString& path, uint32_t flagsToClear, uint32_t flagsToSet);
