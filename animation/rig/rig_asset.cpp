#include "animation/rig/rig_asset.h"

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

void RigAsset::PostLoad(int32_t /*mode*/) {
    NotifyDependents(AssetDataChangedMessage);
}

void RigAsset::NotifyDependents(const MessageKind& message) {
    SendMessageToDependents(dependents_, message);
}

RigData* RigAsset::GetRigData() {
    if (root_ == nullptr) {
        return nullptr;
    }
    const JointHierarchy* skeleton = root_->skeleton.Resolve();
    return skeleton != nullptr && skeleton->jointCount != 0 ? root_ : nullptr;
}
