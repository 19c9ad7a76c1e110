#pragma once
// BaseObject: the root of every registered class (TypeId 0). It carries the object's id, its
// memory category, the persistence and hide flags and an optional binding to a script-side
// wrapper. Objects are created only through class factories and destroyed through the registry's
// destroy operations, which run the virtual destructor and free the memory in the object's own
// category.

#include <cstdint>

#include "core/memory/mem_category.h"
#include "core/objects/object_id.h"
#include "core/objects/script_handle.h"

class SchemaPass;
class NativeReadPass;
class SwappedReadPass;
class NativeWritePass;
class TolerantReadPass;
class ReferenceRemapPass;

class BaseObject {
public:
    static constexpr TypeId kTypeId = 0;
    static constexpr TypeId kBaseTypeId = -1;
    static TypeId StaticTypeId() { return kTypeId; }
    static const char* StaticClassName();
    static const char* StaticTypeName();
    // Registered on demand by the register functions of derived classes: abstract, no factory.
    static void RegisterBaseObjectClass();
    static void RegisterClassChain() { RegisterBaseObjectClass(); }

    static constexpr uint32_t kFlagPersistent = 1u << 0;
    static constexpr uint32_t kFlagBit13 = 1u << 13;
    static constexpr uint32_t kHideFlagsMask = 0xFu;
    static constexpr uint32_t kExtraByteShift = 4;
    static constexpr uint32_t kExtraByteMask = 0xFFu << kExtraByteShift;

    BaseObject(MemCategory category, int32_t creationMode);
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;

    // Virtual slots in this order: destructor, PostLoad, GetName, SetName, GetTypeId, SetHideFlags.
    virtual ~BaseObject();
    // Sent after loading; SceneEntity::AddComponent sends 8, the sound system's re-initialisation 0.
    virtual void PostLoad(int32_t mode);
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    virtual TypeId GetTypeId() const;
    virtual void SetHideFlags(uint32_t hideFlags);
    // One member per serialization pass. A class with fields overrides all six (see
    // LODESTAR_DECLARE_VISIT_FIELDS), calls its base's member first and then visits its own fields
    // in one fixed order; BaseObject has no fields.
    virtual void VisitFields(SchemaPass& pass);
    virtual void VisitFields(NativeReadPass& pass);
    virtual void VisitFields(SwappedReadPass& pass);
    virtual void VisitFields(NativeWritePass& pass);
    virtual void VisitFields(TolerantReadPass& pass);
    virtual void VisitFields(ReferenceRemapPass& pass);

    ObjectId GetId() const { return id_; }
    void SetId(ObjectId id) { id_ = id; }
    MemCategory GetMemoryCategory() const { return category_; }

    bool IsPersistent() const { return (flags_ & kFlagPersistent) != 0; }
    void SetPersistent(bool persistent) {
        flags_ = persistent ? (flags_ | kFlagPersistent) : (flags_ & ~kFlagPersistent);
    }
    bool IsBit13Clear() const { return (flags_ & kFlagBit13) == 0; }
    // The other flag bits belong to derived classes.
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }

    uint32_t GetHideFlags() const { return hideAndExtra_ & kHideFlagsMask; }
    bool HasAllHideFlags(uint32_t bits) const { return (GetHideFlags() & bits) == bits; }
    bool HasAnyHideFlag(uint32_t bits) const { return (GetHideFlags() & bits) != 0; }
    uint8_t GetExtraByte() const {
        return static_cast<uint8_t>((hideAndExtra_ & kExtraByteMask) >> kExtraByteShift);
    }
    void SetExtraByte(uint8_t value) {
        hideAndExtra_ = (hideAndExtra_ & ~kExtraByteMask) | (static_cast<uint32_t>(value) << kExtraByteShift);
    }
    // Bits 12-31 of the bit-field word belong to derived classes.
    uint32_t GetHideAndExtraWord() const { return hideAndExtra_; }
    void SetHideAndExtraWord(uint32_t word) { hideAndExtra_ = word; }

    // Binds a wrapper (an earlier binding is released first) or, with null, unbinds.
    void BindScriptWrapper(ScriptWrapper* wrapper);
    // Replaces the handle by a new one to the same target; the wrapper pointer becomes null.
    void RenewScriptHandle();
    // Releases the handle and binds its target again; false when there was no handle or target.
    bool RebindScriptWrapper();
    ScriptHandle GetScriptHandle() const { return scriptHandle_; }
    ScriptWrapper* GetScriptWrapper() const { return scriptWrapper_; }

private:
    void ReleaseScriptBinding();

    ObjectId id_;
    uint32_t flags_;
    MemCategory category_;
    uint32_t hideAndExtra_;
    ScriptHandle scriptHandle_;
    ScriptWrapper* scriptWrapper_;
};

static_assert(
    sizeof(void*) != 4 || sizeof(BaseObject) == 28,
    "BaseObject is the vtable pointer and six words: id, flags, category, bit field, handle, wrapper");

// One function told the id of every object being destroyed; null by default.
using ObjectDestroyedCallback = void (*)(ObjectId id);
void SetObjectDestroyedCallback(ObjectDestroyedCallback callback);
ObjectDestroyedCallback GetObjectDestroyedCallback();

// Raised around script method calls by the clip-event dispatch (main thread only).
void SetInScriptCall(bool inCall);
bool IsInScriptCall();
