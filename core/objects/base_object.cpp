/*
 * Implements what objects share over their life: leaving the id map on destruction, telling
 * listeners, and the link to a script wrapper. That link has two sides, a handle and pointer held
 * here and a boundObject pointer in the wrapper; BindScriptWrapper and ReleaseScriptBinding update
 * both. RenewScriptHandle and RebindScriptWrapper start from the handle alone and recover the
 * wrapper from it. The destroyed callback and the script-call flag are process-wide and unlocked.
 */
#include "core/objects/base_object.h"

#include "core/objects/class_registry.h"
#include "core/objects/object_id_map.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "services/serialization/serialization.h"

namespace {

ObjectDestroyedCallback gObjectDestroyedCallback = nullptr;
bool gInScriptCall = false;

constexpr int32_t kKeepTarget = 1;

ScriptWrapper* HandleTarget(ScriptHandle handle) {
    auto target = ScriptEntry<ScriptHandleTargetEntry>(kScriptSlotHandleTarget);
    return target != nullptr ? static_cast<ScriptWrapper*>(target(handle)) : nullptr;
}

} // namespace

const char* BaseObject::StaticClassName() {
    return "BaseObject";
}

const char* BaseObject::StaticTypeName() {
    return "BaseObject";
}

void BaseObject::RegisterBaseObjectClass() {
    RegisterClass(kTypeId, kBaseTypeId, StaticClassName(), static_cast<int32_t>(sizeof(BaseObject)), nullptr,
                  true);
}

BaseObject::BaseObject(MemCategory category, int32_t /*creationMode*/)
    : id_(0), flags_(0), category_(category), hideAndExtra_(0), scriptHandle_(0), scriptWrapper_(nullptr) {}

BaseObject::~BaseObject() {
    // Only this object's own entry goes: a second object that was given an id already mapped was
    // never entered, and destroying it must not unlist the first.
    if (ObjectIdMapExists() && LookUpObjectIdMap(id_) == this)
        EraseFromObjectIdMap(id_);
    // Runs for an object that was never mapped as well, and before id_ is cleared, so the callback
    // receives the real id.
    if (gObjectDestroyedCallback != nullptr)
        gObjectDestroyedCallback(id_);
    // The derived parts are already destructed here: a virtual call on this object, such as
    // GetTypeId, reaches BaseObject's own version.
    LifetimeCallbackRegistry::Instance().NotifyDestroyed(this);
    ReleaseScriptBinding();
    id_ = 0;
}

void BaseObject::PostLoad(int32_t /*mode*/) {}

const char* BaseObject::GetName() const {
    return "";
}

void BaseObject::SetName(const char* /*name*/) {}

TypeId BaseObject::GetTypeId() const {
    return kTypeId;
}

void BaseObject::SetHideFlags(uint32_t hideFlags) {
    // Only the low four bits change. With the word at 0x125 and hideFlags 0x13, 0x120 is kept and
    // 0x3 is taken, giving 0x123.
    hideAndExtra_ = (hideAndExtra_ & ~kHideFlagsMask) | (hideFlags & kHideFlagsMask);
}

void BaseObject::ReleaseScriptBinding() {
    if (scriptWrapper_ != nullptr) {
        // The wrapper may have been bound to another object since; its back-reference then belongs
        // to that object and stays.
        if (scriptWrapper_->boundObject == this)
            scriptWrapper_->boundObject = nullptr;
        ScriptHandleFree(scriptHandle_);
        scriptHandle_ = 0;
        scriptWrapper_ = nullptr;
    }
}

void BaseObject::BindScriptWrapper(ScriptWrapper* wrapper) {
    if (wrapper == nullptr) {
        ReleaseScriptBinding();
        return;
    }
    // An earlier binding is released first, so its wrapper no longer points back here and its
    // handle does not leak. Rebinding the same wrapper keeps its back-reference.
    if (scriptWrapper_ != nullptr && scriptWrapper_ != wrapper)
        ReleaseScriptBinding();
    else if (scriptHandle_ != 0)
        ScriptHandleFree(scriptHandle_);
    scriptHandle_ = ScriptHandleNew(wrapper);
    scriptWrapper_ = wrapper;
    wrapper->boundObject = this;
}

void BaseObject::RenewScriptHandle() {
    if (scriptHandle_ == 0)
        return;
    // The target is read through the old handle, so it is fetched, and the new handle made, before
    // anything is freed. If the runtime lacks the creating entry, the object ends up with handle
    // 0.
    ScriptWrapper* target = HandleTarget(scriptHandle_);
    auto handleNew = ScriptEntry<ScriptHandleNewWeakEntry>(kScriptSlotHandleNewWeak);
    const ScriptHandle renewed = handleNew != nullptr ? handleNew(target, kKeepTarget) : 0;
    ReleaseScriptBinding();
    // Without a bound wrapper the old handle is still held; it is replaced all the same.
    if (scriptHandle_ != 0)
        ScriptHandleFree(scriptHandle_);
    scriptHandle_ = renewed;
}

bool BaseObject::RebindScriptWrapper() {
    if (scriptHandle_ == 0)
        return false;
    ScriptWrapper* target = HandleTarget(scriptHandle_);
    auto handleFree = ScriptEntry<ScriptHandleFreeEntry>(kScriptSlotHandleFree);
    if (handleFree != nullptr)
        handleFree(scriptHandle_);
    // Cleared so that BindScriptWrapper does not free the same handle a second time.
    scriptHandle_ = 0;
    if (target == nullptr)
        return false;
    BindScriptWrapper(target);
    return true;
}

void BaseObject::VisitFields(SchemaPass& pass) {
    EmptyVisitFields(pass);
}

void BaseObject::VisitFields(NativeReadPass& pass) {
    EmptyVisitFields(pass);
}

void BaseObject::VisitFields(SwappedReadPass& pass) {
    EmptyVisitFields(pass);
}

void BaseObject::VisitFields(NativeWritePass& pass) {
    EmptyVisitFields(pass);
}

void BaseObject::VisitFields(TolerantReadPass& pass) {
    EmptyVisitFields(pass);
}

void BaseObject::VisitFields(ReferenceRemapPass& pass) {
    EmptyVisitFields(pass);
}

// There is one slot: a new callback replaces the previous one, so a caller that wants to restore
// it reads it first with GetObjectDestroyedCallback.
void SetObjectDestroyedCallback(ObjectDestroyedCallback callback) {
    gObjectDestroyedCallback = callback;
}

ObjectDestroyedCallback GetObjectDestroyedCallback() {
    return gObjectDestroyedCallback;
}

// A plain flag, not a depth count: after two nested raises, a single false lowers it.
void SetInScriptCall(bool inCall) {
    gInScriptCall = inCall;
}

bool IsInScriptCall() {
    return gInScriptCall;
}
