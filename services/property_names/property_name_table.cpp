/*
 * Keeps the same names in two forms: texts_ leads from id to text and ids_ from text to id. Intern
 * adds to both under lock_, while Find, Text and Count only read under it. Entries are never
 * removed, which keeps ids and texts stable. The free functions forward to one shared table.
 */
#include "services/property_names/property_name_table.h"

#include "services/log/log_service.h"

namespace {

// Made on first use and never freed: ids are meant to outlast every sheet holding them.
PropertyNameTable& ProcessTable() {
    static PropertyNameTable* table = new PropertyNameTable(kPropertyNameIdLimit);
    return *table;
}

} // namespace

// Never more than the packed keys can name.
PropertyNameTable::PropertyNameTable(int32_t capacity)
    : capacity_(capacity < 0                      ? 0
                : capacity > kPropertyNameIdLimit ? kPropertyNameIdLimit
                                                  : capacity) {}

// Lookup and entry happen under one hold of the lock, so two threads bringing the same new name
// get the same id.
int32_t PropertyNameTable::Intern(const char* name) {
    if (name == nullptr)
        return kNoPropertyName;
    SyncLockScope scope(lock_);
    const auto found = ids_.find(name);
    if (found != ids_.end())
        return found->second;
    // Known names were answered above, so they keep their ids even when the table is full.
    if (texts_.size() >= static_cast<size_t>(capacity_)) {
        if (!fullReported_) {
            fullReported_ = true;
            LogMessage("The property name table is full: no further names can be entered", 0, __FILE__,
                       __LINE__, kLogModeError, 0, 0);
        }
        return kNoPropertyName;
    }
    // The id is the index the text is about to take: the third distinct name gets 2.
    const int32_t id = static_cast<int32_t>(texts_.size());
    texts_.emplace_back(name);
    ids_.emplace(texts_.back(), id);
    return id;
}

int32_t PropertyNameTable::Find(const char* name) const {
    if (name == nullptr)
        return kNoPropertyName;
    SyncLockScope scope(lock_);
    const auto found = ids_.find(name);
    return found != ids_.end() ? found->second : kNoPropertyName;
}

const char* PropertyNameTable::Text(int32_t id) const {
    SyncLockScope scope(lock_);
    if (id < 0 || static_cast<size_t>(id) >= texts_.size())
        return nullptr;
    // The pointer outlives the lock: a stored text is not moved, changed or removed while the
    // table exists.
    return texts_[static_cast<size_t>(id)].c_str();
}

int32_t PropertyNameTable::Count() const {
    SyncLockScope scope(lock_);
    return static_cast<int32_t>(texts_.size());
}

int32_t InternPropertyName(const char* name) {
    return ProcessTable().Intern(name);
}

int32_t FindPropertyName(const char* name) {
    return ProcessTable().Find(name);
}

const char* PropertyNameText(int32_t id) {
    return ProcessTable().Text(id);
}
