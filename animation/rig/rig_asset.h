#pragma once
// RigAsset (TypeId 90): the rig of an animated object. A relocatable blob rooted at RigData (joint
// hierarchy, axes and limits, reference pose, humanoid map; animation/blob_layouts/rig_blob.h) held
// in the asset's own BlobArena, so the runtime core reads it in place as one block, and the table
// of the blob's joint name ids.
//
// Stored form after the NamedAsset part: blob size (uint32, the bytes the arena reserves before a
// root exists); the root RigData; the name table. Every pass visiting an asset without a root
// reserves the arena first; the reads and the write then create a default root, so writing an
// asset that was never read stores a default blob and keeps it. A second read keeps the blob's
// records and adds new array storage to the arena; nothing of the blob is freed before the asset.
//
// Dependents (components bound to the blob) link into Dependents() and hear
// AssetDataChangedMessage after every read (PostLoad) and AssetDestroyedMessage before the arena is
// released, so none keeps reading a resized or freed blob. Main thread only.

#include <cstdint>

#include "animation/blob_layouts/rig_blob.h"
#include "animation/rig/humanoid_rig.h"
#include "animation/rig/id_name_table.h"
#include "core/blob/blob_arena.h"
#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "services/intrusive_list/intrusive_list.h"

class MessageKind;

inline constexpr const char* kRigAssetSourceName = "rig_asset.cpp";
inline constexpr int kRigAssetFactoryLine = 25;

class RigAsset : public NamedAsset {
    LODESTAR_DECLARE_CLASS(RigAsset, NamedAsset, 90)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    RigAsset(MemCategory category, int32_t creationMode);
    ~RigAsset() override;

    // Tells the dependents that the blob changed.
    void PostLoad(int32_t mode) override;

    // The root when its skeleton has at least one joint, else null.
    RigData* GetRigData() { return UsableRigData(root_); }
    bool HasRigData() { return GetRigData() != nullptr; }

    // The human bone, muscle and setting operations (animation/rig/humanoid_rig.h) on this rig.
    int32_t HumanBoneToJoint(int32_t bone) const { return ::HumanBoneToJoint(root_, bone); }
    static int32_t HumanBoneMuscle(int32_t bone, int32_t axis) { return ::HumanBoneMuscle(bone, axis); }
    void SetMuscleRange(int32_t muscle, float minimumDegrees, float maximumDegrees) {
        ::SetMuscleRange(root_, muscle, minimumDegrees, maximumDegrees);
    }
    void SetHumanoidSetting(int32_t index, float value) { ::SetHumanoidSetting(root_, index, value); }
    // The root as it is (null before the first read or write).
    RigData* Root() const { return root_; }
    // The root, made in the arena with its defaults when there is none yet: for code that builds a
    // rig in memory rather than reading one. Null when the arena cannot give the storage.
    RigData* CreateRoot();
    // Makes a root that a content builder made in Arena() (rig_blob_builder.h) the asset's blob, in
    // place of any root it had, whose records stay in the arena until it is released.
    void AdoptRoot(RigData* root) { root_ = root; }
    IdNameTable& GetIdNameTable() { return nameTable_; }
    IntrusiveList& Dependents() { return dependents_; }
    BlobArena& Arena() { return arena_; }
    uint32_t GetBlobSize() const { return blobSize_; }
    void SetBlobSize(uint32_t size) { blobSize_ = size; }

private:
    template <class Pass> void VisitBody(Pass& pass);
    void NotifyDependents(const MessageKind& message);

    BlobArena arena_;
    RigData* root_ = nullptr;
    IdNameTable nameTable_;
    uint32_t blobSize_ = 0;
    IntrusiveList dependents_;
};

// Registers the class callbacks of type 90 (registration only) and answers 90.
TypeId RegisterRigAssetClass();
