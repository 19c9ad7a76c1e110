// The stored form of ClipPlayerComponent in the six passes (version 3).

#include <cstring>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

namespace {

// These names are part of the stored schema, so changing one needs a rename registered for data
// already written under the old name.
constexpr const char* kFieldNameDefaultClip = "defaultClip";
constexpr const char* kFieldNameClips = "clips";
constexpr const char* kFieldNameDefaultWrapMode = "defaultWrapMode";
constexpr const char* kFieldNamePlayAutomatically = "playAutomatically";
constexpr const char* kFieldNameCullingRule = "cullingRule";
constexpr const char* kFieldNameStoredBounds = "storedBounds";
// The version that stored a visibility byte in place of the culling rule.
constexpr int32_t kVersionWithVisibilityFlag = 2;
constexpr uint32_t kPlayerFieldFlags = 0x800;

const char* ClipReferenceType() {
    return ReferenceTypeNameOf<KeyframeClip>();
}

} // namespace

// Describes the same fields, in the same order and widths, that TransferBinary reads and writes. A
// field added, moved or resized here must change there too, or the schema no longer matches the
// bytes.
void ClipPlayerComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSerializedVersion);
        VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_, kPlayerFieldFlags);
        VisitObjectRefList(pass, kFieldNameClips, ClipReferenceType(), clips_, kPlayerFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameDefaultWrapMode, kTypeNameIntA, &defaultWrapMode_, 4);
        VisitSchemaLeaf(pass, kFieldNamePlayAutomatically, kTypeNameBool, &playAutomatically_, 1,
                        kPlayerFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameSecondList, kTypeNameBool, &secondList_, 1);
        // The wrap mode and the two flags take 4 + 1 + 1 = 6 bytes, so two bytes of padding put
        // the culling rule 8 bytes after the start of the wrap mode.
        pass.Align();
        VisitSchemaLeaf(pass, kFieldNameCullingRule, kTypeNameIntA, &cullingRule_, 4);
        VisitCenterExtentBounds(pass, kFieldNameStoredBounds, storedBounds_);
    });
}

// One body serves reading and writing, so the two cannot drift apart in field order. It makes no
// version check and has no fallback: the bytes must already have the current layout.
template <class Pass> void ClipPlayerComponent::TransferBinary(Pass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_);
    VisitObjectRefList(pass, kFieldNameClips, ClipReferenceType(), clips_);
    pass.Transfer(defaultWrapMode_);
    pass.Transfer(playAutomatically_);
    pass.Transfer(secondList_);
    // Must stay between the flags and the rule, as in the schema pass; without it the rule and the
    // bounds would be taken from shifted bytes.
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

// The pass for data whose layout may differ from the current one, which is why the version-2
// conversion lives here and not in the binary passes.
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
        VisitObjectRefList(pass, kFieldNameClips, ClipReferenceType(), clips_);
        VisitIntFieldA(pass, kFieldNameDefaultWrapMode, defaultWrapMode_);
        pass.VisitFlag(&playAutomatically_, kFieldNamePlayAutomatically, kTypeNameBool, kPlayerFieldFlags);
        pass.VisitFlag(&secondList_, kFieldNameSecondList, kTypeNameBool, 0);
        // Has to come after the version-2 mapping: a rule found in the data then replaces the one
        // derived from the visibility byte. In the opposite order the byte would win.
        VisitIntFieldA(pass, kFieldNameCullingRule, cullingRule_);
        VisitCenterExtentBounds(pass, kFieldNameStoredBounds, storedBounds_);
    });
}

// Visits just the default clip and the clip list, because the other fields are plain values that
// hold no reference. A new reference field must be added here as well.
void ClipPlayerComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameDefaultClip, ClipReferenceType(), defaultClip_, kPlayerFieldFlags);
    VisitObjectRefList(pass, kFieldNameClips, ClipReferenceType(), clips_, kPlayerFieldFlags);
}
