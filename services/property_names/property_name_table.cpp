#include "services/property_names/property_name_table.h"

#include <deque>
#include <string>
#include <unordered_map>

#include "services/log/log_service.h"
#include "services/sync/sync_lock.h"

namespace {

// Texts live in a deque so that the pointers PropertyNameText hands out never move. The table is
// made on first use and lives for the process: ids are meant to outlast every sheet holding them.
struct PropertyNameTable {
    SyncLock lock;
    std::deque<std::string> texts;
    std::unordered_map<std::string, int32_t> ids;
    bool fullReported = false;
};

PropertyNameTable& Table() {
    static PropertyNameTable* table = new PropertyNameTable();
    return *table;
}

} // namespace

int32_t InternPropertyName(const char* name) {
    if (name == nullptr)
        return kNoPropertyName;
    PropertyNameTable& table = Table();
    SyncLockScope scope(table.lock);
    const auto found = table.ids.find(name);
    if (found != table.ids.end())
        return found->second;
    if (table.texts.size() >= static_cast<size_t>(kPropertyNameIdLimit)) {
        if (!table.fullReported) {
            table.fullReported = true;
            LogMessage("The property name table is full: no further names can be entered", 0, __FILE__,
                       __LINE__, kLogModeError, 0, 0);
        }
        return kNoPropertyName;
    }
    const int32_t id = static_cast<int32_t>(table.texts.size());
    table.texts.emplace_back(name);
    table.ids.emplace(table.texts.back(), id);
    return id;
}

int32_t FindPropertyName(const char* name) {
    if (name == nullptr)
        return kNoPropertyName;
    PropertyNameTable& table = Table();
    SyncLockScope scope(table.lock);
    const auto found = table.ids.find(name);
    return found != table.ids.end() ? found->second : kNoPropertyName;
}

const char* PropertyNameText(int32_t id) {
    PropertyNameTable& table = Table();
    SyncLockScope scope(table.lock);
    if (id < 0 || static_cast<size_t>(id) >= table.texts.size())
        return nullptr;
    return table.texts[static_cast<size_t>(id)].c_str();
}
