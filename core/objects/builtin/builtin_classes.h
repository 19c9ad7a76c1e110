#pragma once
// The one list of every registered class of the system.

#include <cstdint>

#include "core/objects/object_id.h"

inline constexpr int32_t kBuiltinClassCount = 221;

// Presets the class count to 221 and calls every class's init hook, which records the class's
// callbacks by TypeId; no class is registered yet (BuildClassTables does that). Answers the number
// of init hooks called.
int32_t RegisterBuiltinClasses();
