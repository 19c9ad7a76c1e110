/*
 * Keeps one process-wide list of field renames; registration appends to it and lookups scan it
 * front to back, so matches keep registration order.
 */
#include "services/serialization/field_rename_registry.h"

#include <string>

namespace {
struct Rename {
    std::string className;
    std::string oldName;
    std::string newName;
};

// Renames are registered during class set-up and looked up only when a field is missing, so a list
// is enough.
std::vector<Rename>& Renames() {
    // Never deleted, so it outlives the destruction of other statics.
    static std::vector<Rename>* renames = new std::vector<Rename>();
    return *renames;
}
} // namespace

void RegisterFieldRename(const char* className, const char* oldName, const char* newName) {
    if (className == nullptr || oldName == nullptr || newName == nullptr)
        return;
    // An exact repeat adds nothing.
    for (const Rename& r : Renames())
        if (r.className == className && r.oldName == oldName && r.newName == newName)
            return;
    Renames().push_back(Rename{className, oldName, newName});
}

// The pointers lead into the registry's own strings, so use them before the next registration or
// clear can invalidate them.
std::vector<const char*> FindFieldRenames(const char* className, const char* newName) {
    std::vector<const char*> found;
    if (className == nullptr || newName == nullptr)
        return found;
    for (const Rename& r : Renames())
        if (r.className == className && r.newName == newName)
            found.push_back(r.oldName.c_str());
    return found;
}

void ClearFieldRenames() {
    Renames().clear();
}
