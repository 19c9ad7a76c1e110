// The stored form of SoundEmitter in the six passes (version 3), with the upgrades of versions 1
// (an old logarithmic rolloff, become a custom curve) and 2 (curves keyed by distance).
#include "animation/keyframe/keyframe_curve_serialization.h"
#include "audio/sound_clip.h"
#include "audio/sound_emitter.h"
#include "audio/sound_system.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kFieldNameClip = "clip";
constexpr const char* kFieldNameStartWhenEnabled = "playOnEnable";
constexpr const char* kFieldNameVolume = "volume";
constexpr const char* kFieldNamePitch = "pitch";
constexpr const char* kFieldNameLoop = "loop";
constexpr const char* kFieldNameMute = "mute";
constexpr const char* kFieldNamePriority = "priority";
constexpr const char* kFieldNameDopplerLevel = "dopplerLevel";
constexpr const char* kFieldNameMinDistance = "minDistance";
constexpr const char* kFieldNameMaxDistance = "maxDistance";
constexpr const char* kFieldNamePan = "pan";
constexpr const char* kFieldNameAttenuationMode = "attenuationMode";
constexpr const char* kFieldNameBypassEffects = "bypassEffects";
constexpr const char* kFieldNameCustomCurve = "attenuationCurve";
constexpr const char* kFieldNamePanLevelCurve = "panLevelCurve";
constexpr const char* kFieldNameSpreadCurve = "spreadCurve";
// The old logarithmic rolloff of version 1: the gain's bounds and how fast it fell.
constexpr const char* kFieldNameLegacyMinVolume = "minVolume";
constexpr const char* kFieldNameLegacyMaxVolume = "maxVolume";
constexpr const char* kFieldNameLegacyRolloffFactor = "rolloffFactor";
// What a version-1 emitter without those fields heard: the whole volume range, falling as 1/distance.
constexpr float kLegacyMinVolumeDefault = 0.0f;
constexpr float kLegacyMaxVolumeDefault = 1.0f;
constexpr float kLegacyRolloffFactorDefault = 1.0f;

constexpr uint32_t kStartWhenEnabledFlags = 0x800;
// Version 2 keyed the three curves by distance; version 3 by distance / maximum distance.
constexpr int32_t kVersionKeyedByDistance = 2;

const char* ClipReferenceType() {
    return ReferenceTypeNameOf<SoundClip>();
}

} // namespace

void SoundEmitter::VisitFields(SchemaPass& pass) {
    SoundComponentBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSoundEmitterVersion);
        VisitObjectRef(pass, kFieldNameClip, ClipReferenceType(), clip_);
        VisitSchemaLeaf(pass, kFieldNameStartWhenEnabled, kTypeNameBool, &startWhenEnabled_, 1,
                        kStartWhenEnabledFlags);
        pass.Align();
        VisitSchemaLeaf(pass, kFieldNameVolume, kTypeNameFloat, &volume_, 4);
        VisitSchemaLeaf(pass, kFieldNamePitch, kTypeNameFloat, &pitch_, 4);
        VisitSchemaLeaf(pass, kFieldNameLoop, kTypeNameBool, &loop_, 1);
        VisitSchemaLeaf(pass, kFieldNameMute, kTypeNameBool, &mute_, 1);
        pass.Align();
        VisitSchemaLeaf(pass, kFieldNamePriority, kTypeNameIntA, &priority_, 4);
        VisitSchemaLeaf(pass, kFieldNameDopplerLevel, kTypeNameFloat, &dopplerLevel_, 4);
        VisitSchemaLeaf(pass, kFieldNameMinDistance, kTypeNameFloat, &minDistance_, 4);
        VisitSchemaLeaf(pass, kFieldNameMaxDistance, kTypeNameFloat, &maxDistance_, 4);
        VisitSchemaLeaf(pass, kFieldNamePan, kTypeNameFloat, &pan_, 4);
        // The mode is an enumeration, stored with the integer type enumerations use.
        VisitSchemaLeaf(pass, kFieldNameAttenuationMode, TypeNameIntB(), &attenuationMode_, 4);
        VisitSchemaLeaf(pass, kFieldNameBypassEffects, kTypeNameBool, &bypassEffects_, 1);
        pass.Align();
        VisitCurveField(pass, customCurve_, kFieldNameCustomCurve, 0);
        VisitCurveField(pass, panLevelCurve_, kFieldNamePanLevelCurve, 0);
        VisitCurveField(pass, spreadCurve_, kFieldNameSpreadCurve, 0);
    });
}

template <class Pass> void SoundEmitter::TransferBinary(Pass& pass) {
    SoundComponentBase::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameClip, ClipReferenceType(), clip_);
    pass.Transfer(startWhenEnabled_);
    pass.Align();
    pass.Transfer(volume_);
    pass.Transfer(pitch_);
    pass.Transfer(loop_);
    pass.Transfer(mute_);
    pass.Align();
    pass.Transfer(priority_);
    pass.Transfer(dopplerLevel_);
    pass.Transfer(minDistance_);
    pass.Transfer(maxDistance_);
    pass.Transfer(pan_);
    pass.Transfer(attenuationMode_);
    pass.Transfer(bypassEffects_);
    pass.Align();
    customCurve_.VisitFields(pass);
    panLevelCurve_.VisitFields(pass);
    spreadCurve_.VisitFields(pass);
}

void SoundEmitter::VisitFields(NativeReadPass& pass) {
    SoundMixerLock mixer; // the custom curve changes under the rolloff callback
    TransferBinary(pass);
}

void SoundEmitter::VisitFields(SwappedReadPass& pass) {
    SoundMixerLock mixer; // the custom curve changes under the rolloff callback
    TransferBinary(pass);
}

void SoundEmitter::VisitFields(NativeWritePass& pass) {
    TransferBinary(pass);
}

// The fields of the current form after pitch, by name: another stored type goes through the
// converter, a missing field keeps its value.
template <class Pass> void SoundEmitter::TransferTolerant(Pass& pass) {
    pass.VisitFlag(&loop_, kFieldNameLoop, kTypeNameBool, 0);
    pass.VisitFlag(&mute_, kFieldNameMute, kTypeNameBool, 0);
    VisitIntFieldA(pass, kFieldNamePriority, priority_);
    VisitFloatField(pass, kFieldNameDopplerLevel, dopplerLevel_);
    VisitFloatField(pass, kFieldNameMinDistance, minDistance_);
    VisitFloatField(pass, kFieldNameMaxDistance, maxDistance_);
    VisitFloatField(pass, kFieldNamePan, pan_);
    VisitIntFieldB(pass, kFieldNameAttenuationMode, attenuationMode_);
    pass.VisitFlag(&bypassEffects_, kFieldNameBypassEffects, kTypeNameBool, 0);
    VisitCurveField(pass, customCurve_, kFieldNameCustomCurve, 0);
    VisitCurveField(pass, panLevelCurve_, kFieldNamePanLevelCurve, 0);
    VisitCurveField(pass, spreadCurve_, kFieldNameSpreadCurve, 0);
}

void SoundEmitter::VisitFields(TolerantReadPass& pass) {
    SoundMixerLock mixer; // the custom curve changes under the rolloff callback
    SoundComponentBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kSoundEmitterVersion);
        const int32_t version = pass.StoredVersion();
        // Every version stored these four first.
        VisitObjectRef(pass, kFieldNameClip, ClipReferenceType(), clip_);
        pass.VisitFlag(&startWhenEnabled_, kFieldNameStartWhenEnabled, kTypeNameBool, kStartWhenEnabledFlags);
        VisitFloatField(pass, kFieldNameVolume, volume_);
        VisitFloatField(pass, kFieldNamePitch, pitch_);
        if (version != kVersionKeyedByDistance && version != kSoundEmitterVersion) {
            // Version 1: the old rolloff and the loop. The rolloff becomes the custom curve; the
            // distances and the other fields keep their values.
            float lower = kLegacyMinVolumeDefault;
            float upper = kLegacyMaxVolumeDefault;
            float factor = kLegacyRolloffFactorDefault;
            VisitFloatField(pass, kFieldNameLegacyMinVolume, lower);
            VisitFloatField(pass, kFieldNameLegacyMaxVolume, upper);
            VisitFloatField(pass, kFieldNameLegacyRolloffFactor, factor);
            pass.VisitFlag(&loop_, kFieldNameLoop, kTypeNameBool, 0);
            BuildLogRolloffCurve(factor, lower, upper);
            attenuationMode_ = kSoundAttenuationCustom;
            return;
        }
        TransferTolerant(pass);
        // A maximum of 0 or below gives no normalised distance; validation repairs it later.
        if (version == kVersionKeyedByDistance && maxDistance_ > 0.0f) {
            const float toNormalised = 1.0f / maxDistance_;
            for (FloatKeyCurve* curve : {&customCurve_, &panLevelCurve_, &spreadCurve_})
                curve->ScaleTime(toNormalised);
        }
    });
}

void SoundEmitter::VisitFields(ReferenceRemapPass& pass) {
    SoundComponentBase::VisitFields(pass);
    VisitObjectRef(pass, kFieldNameClip, ClipReferenceType(), clip_);
}
