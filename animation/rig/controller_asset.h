#pragma once
// ControllerAsset (TypeId 91): the layered state-machine controller that animation-state
// components play on a rig. It owns the controller blob (controller_blob.h) in its own BlobArena,
// so the runtime core can take the whole blob as one block, and the ordered list of keyframe clips
// that the blob's motion sets use by position.
//
// Links: the components playing the asset link a user node of their own into Users(); the asset
// links one ClipUserLink per clip into that clip's dependents list, so a clip's edit or load
// reaches the users as AssetDataChangedMessage and its destruction as AssetDestroyedMessage. The
// asset only passes clip changes on: users rebuild their data when they bind again.
//
// After every load (OnDataChanged, the post-load hook) the runtime core checks the blob; a blob it
// refuses leaves IsDataAccepted() false and the core plays nothing from it.
//
// Stored form, after the NamedAsset part: blob size (uint32); the controller blob; the id name table;
// the clip list (count, then one stored object reference per clip); 4-byte alignment. Main thread
// only.

#include <cstdint>
#include <vector>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/rig/id_name_table.h"
#include "core/blob/blob_arena.h"
#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "services/dependents/dependents_list.h"
#include "services/intrusive_list/intrusive_list.h"

class MessageKind;

inline constexpr const char* kControllerAssetSourceName = "controller_asset.cpp";
inline constexpr int kControllerAssetFactoryLine = 113;

// One link per clip reference, in that clip's dependents list while the clip exists. The vector
// holding the links is reserved before any is linked, so a linked link never moves; the move below
// exists only to satisfy the vector and gives an unlinked copy.
struct ClipUserLink : DependentLink {
    ClipUserLink(void* owner, DependentReceiver receiver) : DependentLink(owner, receiver) {}
    ClipUserLink(ClipUserLink&& other) noexcept : DependentLink(other.owner, other.receive) {}
};

// The node an animation-state component links into Users(); its owner receives the messages.
using ControllerUserNode = IntrusiveListOwnedNode<BaseObject>;

class ControllerAsset : public NamedAsset {
    LODESTAR_DECLARE_CLASS(ControllerAsset, NamedAsset, 91)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ControllerAsset(MemCategory category, int32_t creationMode);
    ~ControllerAsset() override;

    // The post-load hook: check the blob and relink the clips when there is one, then tell the
    // users (also when there is none). The mode is not read.
    void PostLoad(int32_t mode) override { OnDataChanged(mode); }
    void OnDataChanged(int32_t mode);

    ControllerData* GetData() const { return root_; }
    // The root, made zeroed in the arena when there is none yet: for code that builds a controller
    // in memory rather than reading one. Null when the arena cannot give the storage.
    ControllerData* CreateRoot();
    // Makes a root that a content builder made in Arena() (controller_blob_builder.h) the asset's
    // blob, in place of any root it had, whose records stay in the arena until it is released. The
    // blob is checked at its next load, as any other.
    void AdoptRoot(ControllerData* root) { root_ = root; }
    // A copy of the name of a layer, state, transition or parameter id; empty when it has none.
    CoreString GetNameById(int32_t id) const { return nameTable_.Lookup(id); }
    IdNameTable& NameTable() { return nameTable_; }
    // False after the runtime core refused the blob of the last load.
    bool IsDataAccepted() const { return dataAccepted_; }

    // Sends the message to every user, first to last; a user may unlink itself while it handles it.
    void NotifyUsers(const MessageKind& message);
    // Unlinks every clip link and links one per clip reference again, in order; a reference of 0,
    // or one that does not resolve to a clip, keeps an unlinked link so the others keep their index.
    void RebuildClipUsers();

    std::vector<ObjectId>& ClipReferences() { return clipReferences_; }
    const std::vector<ClipUserLink>& ClipUserLinks() const { return clipUserLinks_; }
    IntrusiveList& Users() { return users_; }
    BlobArena& Arena() { return arena_; }
    uint32_t GetBlobSize() const { return blobSize_; }
    void SetBlobSize(uint32_t size) { blobSize_ = size; }

private:
    template <class Pass> void VisitBody(Pass& pass);
    // Answers the shared counts the visit mended, for VisitBody's one report.
    template <class Pass> void VisitBlob(Pass& pass);

    std::vector<ObjectId> clipReferences_;
    std::vector<ClipUserLink> clipUserLinks_;
    BlobArena arena_;
    ControllerData* root_ = nullptr;
    IdNameTable nameTable_;
    uint32_t blobSize_ = 0;
    IntrusiveList users_;
    bool dataAccepted_ = false;
};

inline TypeId RegisterControllerAssetClass() {
    return ControllerAsset::InitControllerAssetClass();
}
