#pragma once
// The process-wide table of property names: every distinct name gets one small id for the life of
// the process, so material sheets and animation bindings compare and store ids instead of texts.
// Ids count from 0 and stay below kPropertyNameIdLimit, because packed animation keys hold them in
// 20 bits. Any thread may intern and look up.

#include <cstdint>

inline constexpr int32_t kPropertyNameIdLimit = 1 << 20;
// What InternPropertyName answers for null and once the table is full (reported the first time).
inline constexpr int32_t kNoPropertyName = -1;

// The id of the name, entered on first use; equal texts (byte-wise) give equal ids.
int32_t InternPropertyName(const char* name);
// The id of a name already entered, or kNoPropertyName; never enters one.
int32_t FindPropertyName(const char* name);
// The text of an id, or null for an id never given out.
const char* PropertyNameText(int32_t id);
