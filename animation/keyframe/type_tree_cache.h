#pragma once
// The type trees curve binding finds animated fields in, one per class, built the first time an
// object of the class is bound and kept for the process (released at exit). Script components are
// never kept: their fields are those of the script each one runs, so their trees are built for
// the one object and freed after use.
//
// Trees of kept classes are asked only for byte offsets, which hold for every object of the class;
// the direct addresses they carry are those of the object they were built from. Main thread only.

#include <cstdint>
#include <map>
#include <memory>

#include "core/objects/object_id.h"
#include "services/serialization/type_tree.h"

class BaseObject;

class TypeTreeCache {
public:
    // The process's cache, made on first use.
    static TypeTreeCache& Instance();

    // Classes whose trees are built per object and never kept.
    static bool BuiltPerObject(const BaseObject& object);

    // The kept tree of the object's class (built and kept on first use); for script components a
    // tree built into scratch for this object.
    const TypeTree& TreeFor(BaseObject& object, TypeTree& scratch);

    bool Holds(TypeId classId) const { return trees_.count(classId) != 0; }

private:
    std::map<TypeId, std::unique_ptr<TypeTree>> trees_;
};
