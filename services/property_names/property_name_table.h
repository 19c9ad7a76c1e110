#pragma once
// The process-wide table of property names: every distinct name gets one small id for the life of
// the process, so material sheets and animation bindings compare and store ids instead of texts.
// Ids count from 0 without gaps and stay below kPropertyNameIdLimit, because packed animation
// keys hold them in 20 bits. Any thread may intern and look up.
//
// PropertyNameTable is the table itself, with the number of names it takes as a parameter; the
// free functions serve the one process-wide table, whose capacity is kPropertyNameIdLimit. A full
// table answers kNoPropertyName for every new name and reports that once.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "services/sync/sync_lock.h"

inline constexpr int32_t kPropertyNameIdLimit = 1 << 20;
// What InternPropertyName answers for null and once the table is full.
inline constexpr int32_t kNoPropertyName = -1;

class PropertyNameTable {
public:
    // Takes up to capacity names (ids 0 to capacity - 1); the capacity is held to 0 ..
    // kPropertyNameIdLimit.
    explicit PropertyNameTable(int32_t capacity);
    PropertyNameTable(const PropertyNameTable&) = delete;
    PropertyNameTable& operator=(const PropertyNameTable&) = delete;

    int32_t Intern(const char* name);
    int32_t Find(const char* name) const;
    const char* Text(int32_t id) const;
    int32_t Count() const;

private:
    mutable SyncLock lock_;
    const int32_t capacity_;
    // A deque, so that the texts Text hands out never move.
    std::deque<std::string> texts_;
    std::unordered_map<std::string, int32_t> ids_;
    bool fullReported_ = false;
};

// The id of the name, entered on first use; equal texts (byte-wise) give equal ids.
int32_t InternPropertyName(const char* name);
// The id of a name already entered, or kNoPropertyName; never enters one.
int32_t FindPropertyName(const char* name);
// The text of an id, or null for an id never given out.
const char* PropertyNameText(int32_t id);
