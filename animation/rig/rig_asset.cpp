/*
 * Ties the rig blob's lifetime to its asset: the root is made in the arena on demand, and
 * dependents are told of a load and of the coming destruction.
 */
#include "animation/rig/rig_asset.h"

#include "animation/keyframe/blob_record_visitors.h"
#include "core/messages/engine_messages.h"
#include "services/dependents/dependents_list.h"

namespace {

void RigAssetCleanup() {}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(RigAsset, "RigAst", kClassConcrete, nullptr, &RigAssetCleanup,
                            kRigAssetSourceName, kRigAssetFactoryLine)

TypeId RegisterRigAssetClass() {
    return RigAsset::InitRigAssetClass();
}

RigAsset::RigAsset(MemCategory category, int32_t creationMode)
    : NamedAsset(category, creationMode), arena_(category) {}

RigAsset::~RigAsset() {
    nameTable_.Clear();
    // Before the records go: a dependent still holding the blob lets go of it now.
    NotifyDependents(AssetDestroyedMessage);
    root_ = nullptr;
    arena_.ReleaseAll();
    dependents_.Clear();
}

RigData* RigAsset::CreateRoot() {
    // An existing root is returned unchanged; after a failed creation root_ stays null, so a later
    // call tries again.
    if (root_ == nullptr)
        root_ = CreateDefaultBlobRecord<RigData>(arena_);
    return root_;
}

void RigAsset::PostLoad(int32_t /*mode*/) {
    NotifyDependents(AssetDataChangedMessage);
}

void RigAsset::NotifyDependents(const MessageKind& message) {
    SendMessageToDependents(dependents_, message);
}
