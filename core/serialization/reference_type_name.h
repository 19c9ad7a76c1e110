#pragma once
// The type name of reference fields to one class: the shared prefix, the class's registered name
// and the shared suffix. Each is built once per referenced class and kept for the process's life.

#include "core/memory/category_stl_allocator.h"

CoreString BuildReferenceTypeName(const char* className);

// For a registered class T (its StaticClassName is its registered name).
template <class T> const char* ReferenceTypeNameOf() {
    static const CoreString* name = new CoreString(BuildReferenceTypeName(T::StaticClassName()));
    return name->c_str();
}
