#pragma once
// ClipEvent: a script method to call at a time of a clip, with the argument values it may take.
//
// Stored form (an element of the clip's event array): time (float), function name (string),
// string parameter (string), object parameter (reference), float parameter, int parameter,
// option (int32). Strings are a uint32 byte count and the bytes, then alignment to 4. The
// playback pointer is set by the event dispatch for the duration of a call and never stored.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_ref.h"
#include "services/serialization/record_visit_fields.h"

class ClipPlayback;

inline constexpr const char* kTypeNameClipEvent = "ClipEvent";

struct ClipEvent {
    float time = 0.0f;
    CoreString functionName;
    CoreString stringParameter;
    ObjectRef objectParameter;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t option = 0; // stored with the event; nothing reads it
    ClipPlayback* playback = nullptr;

    // Time 4, two empty strings 8, reference 8, float, int and option 12.
    static constexpr uint32_t kMinStoredSize = 32;

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()
};
