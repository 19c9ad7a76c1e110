// The stored form of ClipPlayerComponent in the six passes (version 3).

#include <cstring>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/byte_swap.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kFieldNameDefaultClip = "defaultClip";
constexpr const char* kFieldNameClips = "clips";
constexpr const char* kFieldNameDefaultWrapMode = "defaultWrapMode";
constexpr const char* kFieldNamePlayAutomatically = "playAutomatically";
constexpr const char* kFieldNameCullingRule = "cullingRule";
constexpr const char* kFieldNameStoredBounds = "storedBounds";
// The version that stored a visibility byte in place of the culling rule.
constexpr int32_t kVersionWithVisibilityFlag = 2;
constexpr uint32_t kPlayerFieldFlags = 0x800;
// A stored reference: file id, path id.
constexpr uint32_t kStoredReferenceBytes = 8;

const char* ClipReferenceType() {
    return ReferenceTypeNameOf<KeyframeClip>();
}

CoreVector<ObjectRef> ClipReferenceList(uint32_t count) {
    return CoreVector<ObjectRef>(count, ObjectRef(),
                                 CategoryStlAllocator<ObjectRef>(kMemCategoryKeyframeAnimation));
}

} // namespace

void ClipPlayerComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_, kPlayerFieldFlags);
        pass.BeginField(kFieldNameClips, kTypeNameVector, &clips_, kPlayerFieldFlags);
        pass.BeginArray(kContainerName, &clips_, kPlayerFieldFlags);
        const ObjectRef element;
        VisitObjectRef(pass, kElementName, ClipReferenceType(), element);
        pass.EndArray();
        pass.EndField();
        VisitSchemaLeaf(pass, kFieldNameDefaultWrapMode, kTypeNameIntA, &defaultWrapMode_, 4);
        VisitSchemaLeaf(pass, kFieldNamePlayAutomatically, kTypeNameBool, &playAutomatically_, 1,
                        kPlayerFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameSecondList, kTypeNameBool, &secondList_, 1);
        pass.Align();
        VisitSchemaLeaf(pass, kFieldNameCullingRule, kTypeNameIntA, &cullingRule_, 4);
        VisitCenterExtentBounds(pass, kFieldNameStoredBounds, storedBounds_);
    });
}

// Out of line (the reader's array mode), the references lie in the out-of-line region as stored:
// in the swapped pass each word is reversed on the way out.
template <class Pass> void ClipPlayerComponent::TransferClipsBinary(Pass& pass) {
    uint32_t count = 0;
    if (pass.OutOfLine()) {
        const auto* bytes =
            static_cast<const uint8_t*>(pass.ReadOutOfLineArray(count, kStoredReferenceBytes));
        if (pass.Failed())
            return;
        CoreVector<ObjectRef> clips = ClipReferenceList(bytes != nullptr ? count : 0);
        for (uint32_t i = 0; i < clips.size(); ++i) {
            const uint8_t* stored = bytes + i * kStoredReferenceBytes;
            const auto fileId = static_cast<int32_t>(LoadUInt32(stored, Pass::kSwapsBytes));
            const auto pathId = static_cast<int32_t>(LoadUInt32(stored + 4, Pass::kSwapsBytes));
            clips[i].SetId(StoredPairToId(pass, fileId, pathId));
        }
        clips_.swap(clips);
        return;
    }
    if (!pass.ReadArrayCount(count, kStoredReferenceBytes))
        return;
    CoreVector<ObjectRef> clips = ClipReferenceList(count);
    for (ObjectRef& clip : clips)
        VisitObjectRef(pass, kElementName, ClipReferenceType(), clip);
    if (!pass.Failed())
        clips_.swap(clips);
}

void ClipPlayerComponent::TransferClipsBinary(NativeWritePass& pass) {
    pass.Write(static_cast<uint32_t>(clips_.size()));
    for (const ObjectRef& clip : clips_)
        VisitObjectRef(pass, kElementName, ClipReferenceType(), clip);
}

template <class Pass> void ClipPlayerComponent::TransferBinary(Pass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_);
    TransferClipsBinary(pass);
    pass.Transfer(defaultWrapMode_);
    pass.Transfer(playAutomatically_);
    pass.Transfer(secondList_);
    pass.Align();
    pass.Transfer(cullingRule_);
    VisitCenterExtentBounds(pass, kFieldNameStoredBounds, storedBounds_);
}

void ClipPlayerComponent::VisitFields(NativeReadPass& pass) {
    TransferBinary(pass);
}

void ClipPlayerComponent::VisitFields(SwappedReadPass& pass) {
    TransferBinary(pass);
}

void ClipPlayerComponent::VisitFields(NativeWritePass& pass) {
    TransferBinary(pass);
}

void ClipPlayerComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        if (pass.StoredVersionIs(kVersionWithVisibilityFlag)) {
            // Data of version 2 animated only while visible or always; a stored rule still wins.
            uint8_t onlyWhileVisible = 0;
            pass.VisitFlag(&onlyWhileVisible, kFieldNameOnlyWhileVisible, kTypeNameBool, 0);
            cullingRule_ = onlyWhileVisible != 0 ? kCullUnlessRendererVisible : kCullAlwaysAnimate;
        }
        VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_, kPlayerFieldFlags);
        VisitTolerantField(pass, kFieldNameClips, kTypeNameVector, &clips_,
                           [&] { ReadObjectRefArrayTolerant(pass, ClipReferenceType(), clips_); });
        VisitIntFieldA(pass, kFieldNameDefaultWrapMode, defaultWrapMode_);
        pass.VisitFlag(&playAutomatically_, kFieldNamePlayAutomatically, kTypeNameBool, kPlayerFieldFlags);
        pass.VisitFlag(&secondList_, kFieldNameSecondList, kTypeNameBool, 0);
        VisitIntFieldA(pass, kFieldNameCullingRule, cullingRule_);
        VisitCenterExtentBounds(pass, kFieldNameStoredBounds, storedBounds_);
    });
}

void ClipPlayerComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_, kPlayerFieldFlags);
    pass.BeginField(kPlayerFieldFlags);
    for (ObjectRef& clip : clips_)
        VisitObjectRef(pass, kElementName, ClipReferenceType(), clip);
    pass.EndField();
}
