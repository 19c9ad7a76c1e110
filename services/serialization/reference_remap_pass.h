#pragma once
// ReferenceRemapPass: hands every object reference a class holds to a remapper (ObjectId, argument)
// -> ObjectId, and stores the answer back into the field when the pass asks for it.
//
//   pass.BeginField(kReferenceFieldFlags);
//   ObjectId id = ...the field's id (tagged word: the id; resolved: the object's id; null: 0)...;
//   ObjectId mapped = pass.Remap(id);
//   if (pass.StoresBack()) ...the field := mapped (an ObjectRef word gets bit 0 set)...;
//   pass.EndField();

#include <cstdint>
#include <vector>

#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"

using ObjectIdRemapper = ObjectId (*)(ObjectId id, void* argument);

class ReferenceRemapPass : public PassBase {
public:
    static constexpr bool kIsReading = false;
    static constexpr bool kIsWriting = false;

    ReferenceRemapPass(ObjectIdRemapper remapper, void* argument, bool storeBack, uint32_t transferFlags = 0)
        : PassBase(transferFlags), remapper_(remapper), argument_(argument), storeBack_(storeBack) {}

    void BeginField(uint32_t flags) {
        fieldFlags_ = flags;
        ++depth_;
    }
    void EndField() {
        if (depth_ > 0)
            --depth_;
    }
    uint32_t FieldFlags() const { return fieldFlags_; }
    ObjectId Remap(ObjectId id) const { return remapper_ ? remapper_(id, argument_) : id; }
    bool StoresBack() const { return storeBack_; }
    void* Argument() const { return argument_; }

    // One typed reference field (a bare ObjectId), remapped and stored back bare.
    void VisitObjectRefTyped(ObjectId& field, uint32_t flags = kReferenceFieldFlags) {
        BeginField(flags);
        const ObjectId mapped = Remap(field);
        if (storeBack_)
            field = mapped;
        EndField();
    }

    // Every id of a vector of typed references, in order, inside one field.
    void VisitObjectRefVector(std::vector<ObjectId>& ids, uint32_t flags = kReferenceFieldFlags) {
        BeginField(flags);
        for (ObjectId& id : ids)
            VisitObjectRefTyped(id, flags);
        EndField();
    }

private:
    ObjectIdRemapper remapper_;
    void* argument_;
    bool storeBack_;
    uint32_t fieldFlags_ = 0;
    uint32_t depth_ = 0;
};
