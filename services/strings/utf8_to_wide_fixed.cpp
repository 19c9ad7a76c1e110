/*
 * Measures the text with strlen, a null one counting as empty, and lets ConvertUtf8ToUnitsFixed do
 * the rest.
 */
#include "services/strings/utf8_to_wide_fixed.h"

#include <cstring>

#include "services/strings/utf8_to_utf16.h"

int Utf8ToWideFixed(const char* utf8, wchar_t* buffer, size_t capacity) {
    return ConvertUtf8ToUnitsFixed(utf8, utf8 != nullptr ? std::strlen(utf8) : 0, buffer, capacity);
}
