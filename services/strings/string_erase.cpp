/*
 * Cuts count down to what remains after position before calling the string's own erase.
 */
#include "services/strings/string_erase.h"

void StringErase(CoreString& text, size_t position, size_t count) {
    if (position >= text.size())
        return;
    const size_t available = text.size() - position;
    text.erase(position, count < available ? count : available);
}
