#pragma once
// Field renames: data stored under an older field name is read into the field of its new name. The
// rename is registered per class (the type name of an enclosing field, usually the class-top field)
// and consulted by TolerantReadPass when a field is missing under its new name.

#include <vector>

void RegisterFieldRename(const char* className, const char* oldName, const char* newName);
// The old names registered for (className, newName), most recent last; empty when none.
std::vector<const char*> FindFieldRenames(const char* className, const char* newName);
// Forgets every registered rename (tests; class clean-up).
void ClearFieldRenames();
