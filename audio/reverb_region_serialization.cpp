// The stored form of ReverbRegion: seventeen 4-byte words, no version, inside the class-top field.

#include "audio/reverb_region.h"
#include "core/serialization/field_visitors.h"

namespace {

// Carries the region's distances, preset and custom fields through each serialization pass. The
// schema and tolerant passes work by name inside the class-top field and share these constants, so
// both use the same spelling. The native read, swapped read and native write passes carry no names
// and depend wholly on the order in TransferBinary. The library handle and list node are not
// stored; after a load, OnPostLoad brings the fields in line with the preset.
constexpr const char* kMinDistanceName = "minDistance";
constexpr const char* kMaxDistanceName = "maxDistance";
constexpr const char* kPresetName = "preset";
constexpr const char* kRoomName = "room";
constexpr const char* kRoomHFName = "roomHF";
constexpr const char* kDecayTimeName = "decayTime";
constexpr const char* kDecayHFRatioName = "decayHFRatio";
constexpr const char* kReflectionsName = "reflections";
constexpr const char* kReflectionsDelayName = "reflectionsDelay";
constexpr const char* kReverbName = "reverb";
constexpr const char* kReverbDelayName = "reverbDelay";
constexpr const char* kHFReferenceName = "hfReference";
constexpr const char* kRoomRolloffFactorName = "roomRolloffFactor";
constexpr const char* kDiffusionName = "diffusion";
constexpr const char* kDensityName = "density";
constexpr const char* kLFReferenceName = "lfReference";
constexpr const char* kRoomLFName = "roomLF";

} // namespace

// Each leaf gives a name, type name, address and size, so a member whose type changes needs its
// type name and size changed here, along with its call in the tolerant pass.
void ReverbRegion::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, kMinDistanceName, kTypeNameFloat, &minDistance_, 4);
        VisitSchemaLeaf(pass, kMaxDistanceName, kTypeNameFloat, &maxDistance_, 4);
        VisitSchemaLeaf(pass, kPresetName, kTypeNameIntA, &preset_, 4);
        VisitSchemaLeaf(pass, kRoomName, kTypeNameIntA, &room, 4);
        VisitSchemaLeaf(pass, kRoomHFName, kTypeNameIntA, &roomHF, 4);
        VisitSchemaLeaf(pass, kDecayTimeName, kTypeNameFloat, &decayTime, 4);
        VisitSchemaLeaf(pass, kDecayHFRatioName, kTypeNameFloat, &decayHFRatio, 4);
        VisitSchemaLeaf(pass, kReflectionsName, kTypeNameIntA, &reflections, 4);
        VisitSchemaLeaf(pass, kReflectionsDelayName, kTypeNameFloat, &reflectionsDelay, 4);
        VisitSchemaLeaf(pass, kReverbName, kTypeNameIntA, &reverb, 4);
        VisitSchemaLeaf(pass, kReverbDelayName, kTypeNameFloat, &reverbDelay, 4);
        VisitSchemaLeaf(pass, kHFReferenceName, kTypeNameFloat, &hfReference, 4);
        VisitSchemaLeaf(pass, kRoomRolloffFactorName, kTypeNameFloat, &roomRolloffFactor, 4);
        VisitSchemaLeaf(pass, kDiffusionName, kTypeNameFloat, &diffusion, 4);
        VisitSchemaLeaf(pass, kDensityName, kTypeNameFloat, &density, 4);
        VisitSchemaLeaf(pass, kLFReferenceName, kTypeNameFloat, &lfReference, 4);
        VisitSchemaLeaf(pass, kRoomLFName, kTypeNameIntA, &roomLF, 4);
    });
}

// One template serves reading and writing, so the two cannot drift apart in order. The words
// follow the base part without names: minDistance_ at byte 0, preset_ at 8, room at 12, and roomLF
// at 64, 68 bytes in all.
template <class Pass> void ReverbRegion::TransferBinary(Pass& pass) {
    EnableableComponent::VisitFields(pass);
    pass.Transfer(minDistance_);
    pass.Transfer(maxDistance_);
    // Taken as it is, with no range check: a value outside 0..26 simply means the custom fields
    // that follow are the ones heard.
    pass.Transfer(preset_);
    pass.Transfer(room);
    pass.Transfer(roomHF);
    pass.Transfer(decayTime);
    pass.Transfer(decayHFRatio);
    pass.Transfer(reflections);
    pass.Transfer(reflectionsDelay);
    pass.Transfer(reverb);
    pass.Transfer(reverbDelay);
    pass.Transfer(hfReference);
    pass.Transfer(roomRolloffFactor);
    pass.Transfer(diffusion);
    pass.Transfer(density);
    // These two stay last, away from their HF partners. Moving roomLF up beside roomHF would shift
    // decayTime from byte 20 to 24, and existing data would be read into the wrong fields.
    pass.Transfer(lfReference);
    pass.Transfer(roomLF);
}

void ReverbRegion::VisitFields(NativeReadPass& pass) {
    TransferBinary(pass);
}

void ReverbRegion::VisitFields(SwappedReadPass& pass) {
    TransferBinary(pass);
}

void ReverbRegion::VisitFields(NativeWritePass& pass) {
    TransferBinary(pass);
}

// The int or float visitor for each field must match the member's type and the type name given in
// the schema pass.
void ReverbRegion::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitFloatField(pass, kMinDistanceName, minDistance_);
        VisitFloatField(pass, kMaxDistanceName, maxDistance_);
        VisitIntFieldA(pass, kPresetName, preset_);
        VisitIntFieldA(pass, kRoomName, room);
        VisitIntFieldA(pass, kRoomHFName, roomHF);
        VisitFloatField(pass, kDecayTimeName, decayTime);
        VisitFloatField(pass, kDecayHFRatioName, decayHFRatio);
        VisitIntFieldA(pass, kReflectionsName, reflections);
        VisitFloatField(pass, kReflectionsDelayName, reflectionsDelay);
        VisitIntFieldA(pass, kReverbName, reverb);
        VisitFloatField(pass, kReverbDelayName, reverbDelay);
        VisitFloatField(pass, kHFReferenceName, hfReference);
        VisitFloatField(pass, kRoomRolloffFactorName, roomRolloffFactor);
        VisitFloatField(pass, kDiffusionName, diffusion);
        VisitFloatField(pass, kDensityName, density);
        VisitFloatField(pass, kLFReferenceName, lfReference);
        VisitIntFieldA(pass, kRoomLFName, roomLF);
    });
}

// The region's own stored fields are plain numbers with no object references, so only the base
// part has anything to visit. A stored reference added to the region would have to be visited here
// too.
void ReverbRegion::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}
