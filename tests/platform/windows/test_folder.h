#pragma once
// A fresh folder under the system's temporary folder, removed again with everything in it, and
// small helpers for the files placed in it.

#include <string>

#include "core/memory/category_stl_allocator.h"

class TestFolder {
public:
    // The folder's name carries non-ASCII characters, so every path below it does.
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // UTF-8 with '/' separators.
    const CoreString& path() const { return path_; }
    CoreString Join(const char* name) const;
    // Creates (or replaces) a file with the given bytes.
    void WriteFile(const char* name, const std::string& bytes) const;

private:
    CoreString path_;
};

// The folder of the running test executable, UTF-8 with '/' separators.
CoreString TestExecutableFolder();
