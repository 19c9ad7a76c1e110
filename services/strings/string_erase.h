#pragma once
// Erasing a range of a string without the standard library's range exception.

#include <cstddef>

#include "core/memory/category_stl_allocator.h"

// Removes up to count characters from position on; a position past the end changes nothing.
void StringErase(CoreString& text, size_t position, size_t count);
