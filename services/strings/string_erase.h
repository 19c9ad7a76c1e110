#pragma once
// Erasing a range of a string without the standard library's range exception. A template over the
// string type, so that this folder stays below the memory system that defines the engine's strings.

#include <cstddef>

// Removes up to count characters from position on; a position past the end changes nothing.
template <class String> void StringErase(String& text, size_t position, size_t count) {
    if (position >= text.size())
        return;
    const size_t available = text.size() - position;
    text.erase(position, count < available ? count : available);
}
