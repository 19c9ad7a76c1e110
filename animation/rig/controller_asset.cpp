/*
 * Owns a controller's data and relays news about the clips it refers to. A clip's dependents list
 * calls ReceiveFromClip, which sends the message to the asset, and the asset's registered handlers
 * pass it on to every node in users_. When the data changes, it is prepared, the clip links are
 * rebuilt and the users are told, in that order. The links are intrusive list nodes stored in a
 * vector, so they must be unlinked before that storage is cleared or freed.
 */
#include "animation/rig/controller_asset.h"

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/clip_asset_base.h"
#include "animation/runtime_core/prepare_controller_data.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_data.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/object_registry.h"

namespace {

int32_t OnClipChanged(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    // Users get the same message as for a change to the asset's own data, so they need not tell
    // the two apart.
    static_cast<ControllerAsset*>(receiver)->NotifyUsers(AssetDataChangedMessage);
    return 0;
}

int32_t OnClipDestroyed(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    static_cast<ControllerAsset*>(receiver)->NotifyUsers(AssetDestroyedMessage);
    return 0;
}

void InitControllerAssetMessages() {
    MessageDispatchTable& table = MessageDispatchTable::Global();
    table.RegisterHandler(ControllerAsset::kTypeId, ClipChangedMessage, &OnClipChanged,
                          kMessageParameterNone);
    table.RegisterHandler(ControllerAsset::kTypeId, AssetDestroyedMessage, &OnClipDestroyed,
                          kMessageParameterNone);
}

// A clip's dependents list hands its messages on through the asset's own message handlers.
void ReceiveFromClip(void* owner, const MessageKind& message) {
    MessageData empty;
    SendMessageToObject(static_cast<ControllerAsset*>(owner), message, &empty);
}

ClipAssetBase* ResolveClip(ObjectId id) {
    // Id 0 stands for no clip and skips both lookups.
    if (id == 0) {
        return nullptr;
    }
    BaseObject* object = ObjectIdToObject(id);
    if (object == nullptr) {
        object = FindObjectById(id);
    }
    // The type test is what makes the cast below valid; an id that names some other kind of object
    // is treated like a missing one.
    if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), ClipAssetBase::kTypeId)) {
        return nullptr;
    }
    return static_cast<ClipAssetBase*>(object);
}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(ControllerAsset, "MotionStateMachine", kClassConcrete,
                            &InitControllerAssetMessages, &DoNothing, kControllerAssetSourceName,
                            kControllerAssetFactoryLine)

ControllerAsset::ControllerAsset(MemCategory category, int32_t creationMode)
    : NamedAsset(category, creationMode), arena_(kMemCategoryBlobArena) {}

ControllerAsset::~ControllerAsset() {
    // Sent while the data and the lists are still whole, since a user may look at the asset in
    // response.
    NotifyUsers(AssetDataChangedMessage);
    users_.Clear();
    nameTable_.Clear();
    // The root lives in the arena, so the pointer is dropped before its memory is.
    root_ = nullptr;
    arena_.ReleaseAll();
    // A link left in a clip's list would point into freed memory once the vector is gone.
    for (ClipUserLink& link : clipUserLinks_) {
        IntrusiveList::Unlink(&link);
    }
    // Swapping with an empty vector gives the storage back, which clear alone would not.
    std::vector<ClipUserLink>().swap(clipUserLinks_);
    std::vector<ObjectId>().swap(clipReferences_);
}

void ControllerAsset::NotifyUsers(const MessageKind& message) {
    IntrusiveListNode* node = users_.First();
    while (node != nullptr) {
        // Taken before the call: the user may unlink itself.
        IntrusiveListNode* next = users_.Next(node);
        MessageData empty;
        SendMessageToObject(ControllerUserNode::OwnerOf(node), message, &empty);
        node = next;
    }
}

void ControllerAsset::RebuildClipUsers() {
    for (ClipUserLink& link : clipUserLinks_) {
        IntrusiveList::Unlink(&link);
    }
    clipUserLinks_.clear();
    // Reserved whole before the first link joins a list: a linked element must never move.
    clipUserLinks_.reserve(clipReferences_.size());
    // Each reference gets a link, even one that resolves to nothing, so link i belongs to
    // reference i. An unresolved link simply joins no list.
    for (ObjectId id : clipReferences_) {
        clipUserLinks_.emplace_back(this, &ReceiveFromClip);
        if (ClipAssetBase* clip = ResolveClip(id)) {
            AddDependent(clip->Dependents(), clipUserLinks_.back());
        }
    }
}

ControllerData* ControllerAsset::CreateRoot() {
    // Later calls return the same root, which belongs to the arena and must not be freed by the
    // caller.
    if (root_ == nullptr)
        root_ = CreateDefaultBlobRecord<ControllerData>(arena_);
    return root_;
}

void ControllerAsset::OnDataChanged(int32_t /*mode*/) {
    if (root_ != nullptr) {
        // The links are rebuilt whether or not the data is accepted.
        dataAccepted_ = AnimationRuntimeCore::PrepareControllerData(*root_, arena_, GetName());
        RebuildClipUsers();
    } else {
        dataAccepted_ = false;
    }
    // Sent last and in both cases, so a user that reads the asset in its handler finds
    // dataAccepted_ and the links already settled.
    NotifyUsers(AssetDataChangedMessage);
}
