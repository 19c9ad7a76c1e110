// The stored form of AnimationStateComponent in the six passes: rig, controller, visibility
// culling, root motion enabled, second list. No version; nothing aligns after the two bytes.

#include "animation/rig/animation_state_component.h"
#include "animation/rig/rig_asset.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

namespace {

// Moves the component's two asset references and three settings through each serialization pass.
// The two reads and the write that carry no names share TransferBinary, so one sequence of calls
// fixes their byte order. The schema and tolerant passes name every field instead, using the
// constants here for both, and the remap pass touches references alone. Each path handles the
// EnableableComponent part first.
constexpr const char* kFieldNameRig = "rig";
constexpr const char* kFieldNameController = "controller";
constexpr const char* kFieldNameVisibilityCulling = "visibilityCulling";
constexpr const char* kFieldNameRootMotionEnabled = "rootMotionEnabled";
constexpr const char* kFieldNameSecondList = "secondList";

// The two flags are bools: a stored byte other than 0 or 1 must not land in one as it is.
template <class Pass> void TransferFlag(Pass& pass, bool& flag) {
    // Seeded from the flag, so a writing pass has a byte to store.
    uint8_t byte = flag ? 1 : 0;
    pass.Transfer(byte);
    // On a read, a stored 2 becomes true.
    flag = byte != 0;
}

void VisitFlagField(TolerantReadPass& pass, const char* name, bool& flag) {
    // Starts at the current value, so the flag keeps it if the pass leaves the byte alone.
    uint8_t byte = flag ? 1 : 0;
    pass.VisitFlag(&byte, name, kTypeNameBool, 0);
    flag = byte != 0;
}

template <class Pass> void TransferReference(Pass& pass, ObjectId& id) {
    // The branch not taken is never instantiated, so a pass needs only the reference call for its
    // own direction.
    if constexpr (Pass::kIsWriting)
        pass.WriteObjectRef(id);
    else
        pass.VisitObjectRefTyped(id);
}

} // namespace

void AnimationStateComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.VisitObjectRefTyped(kFieldNameRig, ReferenceTypeNameOf<RigAsset>(), &rig_);
        pass.VisitObjectRefTyped(kFieldNameController, ReferenceTypeNameOf<ControllerAsset>(), &controller_);
        VisitSchemaLeaf(pass, kFieldNameVisibilityCulling, kTypeNameIntA, &visibilityCulling_, 4);
        // One byte, matching the uint8_t that TransferFlag moves.
        VisitSchemaLeaf(pass, kFieldNameRootMotionEnabled, kTypeNameBool, &rootMotionEnabled_, 1);
        VisitSchemaLeaf(pass, kFieldNameSecondList, kTypeNameBool, &secondList_, 1);
    });
}

// Reordering these calls changes reads and writes together, so data already stored would be
// misread.
template <class Pass> void AnimationStateComponent::TransferBinary(Pass& pass) {
    EnableableComponent::VisitFields(pass);
    TransferReference(pass, rig_);
    TransferReference(pass, controller_);
    pass.Transfer(visibilityCulling_);
    TransferFlag(pass, rootMotionEnabled_);
    TransferFlag(pass, secondList_);
}

void AnimationStateComponent::VisitFields(NativeReadPass& pass) {
    TransferBinary(pass);
}

void AnimationStateComponent::VisitFields(SwappedReadPass& pass) {
    TransferBinary(pass);
}

void AnimationStateComponent::VisitFields(NativeWritePass& pass) {
    TransferBinary(pass);
}

void AnimationStateComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    // Values land in the fields directly, bypassing SetVisibilityCulling and SetSecondList: no
    // renderer is watched and no manager list changes here.
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.VisitObjectRefTyped(kFieldNameRig, ReferenceTypeNameOf<RigAsset>(), rig_);
        pass.VisitObjectRefTyped(kFieldNameController, ReferenceTypeNameOf<ControllerAsset>(), controller_);
        VisitIntFieldA(pass, kFieldNameVisibilityCulling, visibilityCulling_);
        VisitFlagField(pass, kFieldNameRootMotionEnabled, rootMotionEnabled_);
        VisitFlagField(pass, kFieldNameSecondList, secondList_);
    });
}

// A new reference field must be added here too, or it would keep its old id after a remap.
void AnimationStateComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
    pass.VisitObjectRefTyped(rig_);
    pass.VisitObjectRefTyped(controller_);
}
