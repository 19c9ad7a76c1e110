// The sound system's stored settings: six 4-byte words, no version, inside the class-top field.

#include "audio/sound_system.h"
#include "core/serialization/field_visitors.h"

namespace {

// The schema and tolerant passes know the fields by these names; the native and swapped passes
// never use them and go by position alone.
constexpr const char* kMasterVolumeName = "masterVolume";
constexpr const char* kRolloffScaleName = "rolloffScale";
constexpr const char* kReservedFloatName = "reservedFloat";
constexpr const char* kDopplerScaleName = "dopplerScale";
constexpr const char* kSpeakerModeName = "speakerMode";
constexpr const char* kReservedIntName = "reservedInt";
// The master volume's field flag, kept as given in the type tree.
constexpr uint32_t kMasterVolumeFlags = 0x800;

// The binary passes move the six words in stored order.
template <class Pass> void TransferSettings(Pass& pass, SoundSystem& sound) {
    // No name goes with a word here, so its place is all that identifies it: dopplerScale is the
    // fourth word, 12 bytes after masterVolume. Swapping two lines would load one setting's stored
    // value into another.
    pass.Transfer(sound.masterVolume);
    pass.Transfer(sound.rolloffScale);
    pass.Transfer(sound.reservedFloatSetting);
    pass.Transfer(sound.dopplerScale);
    pass.Transfer(sound.requestedSpeakerMode);
    pass.Transfer(sound.reservedIntSetting);
}

} // namespace

// Describes the same six words in the same order as TransferSettings; the two lists must change
// together, or the described layout no longer fits the binary one.
void SoundSystem::VisitFields(SchemaPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, kMasterVolumeName, kTypeNameFloat, &masterVolume, 4, kMasterVolumeFlags);
        VisitSchemaLeaf(pass, kRolloffScaleName, kTypeNameFloat, &rolloffScale, 4);
        VisitSchemaLeaf(pass, kReservedFloatName, kTypeNameFloat, &reservedFloatSetting, 4);
        VisitSchemaLeaf(pass, kDopplerScaleName, kTypeNameFloat, &dopplerScale, 4);
        // The speaker mode is an enumeration, stored with the integer type enumerations use.
        VisitSchemaLeaf(pass, kSpeakerModeName, TypeNameIntB(), &requestedSpeakerMode, 4);
        VisitSchemaLeaf(pass, kReservedIntName, kTypeNameIntA, &reservedIntSetting, 4);
    });
}

// The base class goes first here and in the other overloads, so its data comes ahead of the six
// words.
void SoundSystem::VisitFields(NativeReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    TransferSettings(pass, *this);
}

// The same list as the native read; any difference in byte order is left to the pass's own
// Transfer.
void SoundSystem::VisitFields(SwappedReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    TransferSettings(pass, *this);
}

void SoundSystem::VisitFields(NativeWritePass& pass) {
    GlobalManagerBase::VisitFields(pass);
    TransferSettings(pass, *this);
}

// Asks for each field by name. The integer visitors follow the schema's types: B for the speaker
// mode, A for the reserved integer.
void SoundSystem::VisitFields(TolerantReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitFloatField(pass, kMasterVolumeName, masterVolume);
        VisitFloatField(pass, kRolloffScaleName, rolloffScale);
        VisitFloatField(pass, kReservedFloatName, reservedFloatSetting);
        VisitFloatField(pass, kDopplerScaleName, dopplerScale);
        VisitIntFieldB(pass, kSpeakerModeName, requestedSpeakerMode);
        VisitIntFieldA(pass, kReservedIntName, reservedIntSetting);
    });
}

// The settings are four floats and two integers, none of them a reference to an object, so only
// the base class has anything to visit.
void SoundSystem::VisitFields(ReferenceRemapPass& pass) {
    GlobalManagerBase::VisitFields(pass);
}
