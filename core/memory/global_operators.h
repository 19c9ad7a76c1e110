#pragma once
// The global new and delete of the process, served by the memory system in the global-new
// category. GlobalNew and its variants answer null on failure (after the report); the replaced
// throwing operator new turns that null into OutOfMemoryException, as C++ requires.

#include <cstddef>
#include <new>

void* GlobalNew(size_t size);
// Global new of arrays.
void* GlobalNewAlt(size_t size);
// The non-throwing global new; size 0 answers null. The tag is not read.
void* GlobalNewVariant(size_t size, const std::nothrow_t& tag);
void GlobalDelete(void* block);
