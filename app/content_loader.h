#pragma once
// Loading a content file through the object store: the file is opened, every object it holds is
// brought to life in path-id order (through the registry's class factories, with the ids the store
// hands out) and kept by the caller.

#include <cstdint>
#include <vector>

#include "core/memory/category_stl_allocator.h"

class BaseObject;
class SerializedFileStore;

struct LoadedContentFile {
    CoreString path;
    int32_t fileNumber = 0;
    bool otherByteOrder = false;
    // In path-id order; an object that could not be loaded is null (the store reported why).
    std::vector<BaseObject*> objects;
};

// False when the file cannot be opened or read (reported by the store).
bool LoadContentFile(SerializedFileStore& store, const char* path, LoadedContentFile& file);
