// The emitter's stored form: the field table, every read pass in both byte orders, tolerant reads of
// missing and differently typed fields, the upgrades of versions 1 and 2, validation of loaded
// values, and the reference remap.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "animation/keyframe/keyframe_curve_serialization.h"
#include "audio/sound_clip.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "tests/audio/owned_emitter.h"
#include "tests/support/pass_drivers.h"
#include "tests/support/script_scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The curve is emptied first, so a call replaces its keys rather than adding to them. New emitters
// start with default curves and the case loops reuse one stored form, so leftover keys would
// otherwise mix with the given ones. The wrap modes are left as they are.
void SetKeys(FloatKeyCurve& curve, std::initializer_list<FloatKey> keys) {
    curve.EraseKeys(0, curve.GetKeyCount());
    for (const FloatKey& key : keys)
        curve.InsertKey(key);
}

// The count is asserted first, so that GetKey below is not asked for an index past the end. A
// failed ASSERT returns from this helper alone and the calling test goes on. Times, values and
// slopes are compared with float tolerance, because rescaled keys carry rounding.
void ExpectKeys(const FloatKeyCurve& curve, std::initializer_list<FloatKey> keys) {
    ASSERT_EQ(curve.GetKeyCount(), keys.size());
    uint32_t i = 0;
    for (const FloatKey& key : keys) {
        SCOPED_TRACE(i);
        const FloatKey& got = curve.GetKey(i++);
        EXPECT_FLOAT_EQ(got.time, key.time);
        EXPECT_FLOAT_EQ(got.value, key.value);
        EXPECT_FLOAT_EQ(got.inSlope, key.inSlope);
        EXPECT_FLOAT_EQ(got.outSlope, key.outSlope);
    }
}

// An emitter's stored form as earlier versions and other writers left it: version 1 with the old
// rolloff, version 2 with curves keyed by distance, or the current layout with fields left out or
// stored with another type.
struct StoredEmitter {
    // Selects the layout in both visits below: 1 takes the short early branch, while other values
    // write the full field list.
    int32_t version = kSoundEmitterVersion;
    // Not owned. It has to be set before either visit, since both dereference it at once; the
    // fixture's SetUp points it at its own writer emitter.
    SoundEmitter* component = nullptr; // writes the component part before the emitter's own
    ObjectRef clip = ObjectRef::FromId(-40);
    uint8_t startWhenEnabled = 0;
    float volume = 0.8f;
    float pitch = 1.5f;
    float minVolume = 0.1f; // version 1
    float maxVolume = 0.8f;
    float rolloffFactor = 1.0f;
    uint8_t loop = 1;
    uint8_t mute = 1;
    int32_t priority = 7;
    float dopplerLevel = 2.5f;
    float minDistance = 2.0f;
    float maxDistance = 20.0f;
    float pan = -0.5f;
    // When false, the field is left out of the schema and of the bytes alike, which is how a
    // reader comes to find it missing.
    bool storesPan = true;
    int32_t mode = kSoundAttenuationLinear;
    // Affects the schema alone. The native write puts out the same four-byte integer whatever type
    // name stands here, so a test can change the declared type without changing the data.
    const char* modeType = TypeNameIntB();
    uint8_t bypass = 1;
    FloatKeyCurve custom;
    FloatKeyCurve panLevel;
    FloatKeyCurve spread;
    bool storesSpread = true;

    // Describes the bytes that the NativeWritePass overload below puts out. Both must visit the
    // same fields in the same order under the same conditions, because a tolerant read walks the
    // bytes by this schema; a field added to one alone would shift what follows it.
    void VisitFields(SchemaPass& pass) {
        // The qualified name switches off virtual dispatch. A plain call would visit the writer
        // emitter's own fields too, and they would then be stored ahead of the ones described
        // here.
        component->SoundComponentBase::VisitFields(pass);
        VisitClassTop(pass, SoundEmitter::StaticTypeName(), this, [&] {
            // Set inside the class scope, so that the number belongs to the emitter's own node and
            // not to the base part visited before it.
            pass.SetVersion(version);
            VisitObjectRef(pass, "clip", ReferenceTypeNameOf<SoundClip>(), clip);
            VisitSchemaLeaf(pass, "playOnEnable", kTypeNameBool, &startWhenEnabled, 1, 0x800);
            // Alignment marks the field visited last: the field-table test expects the align flag
            // on playOnEnable here, and on mute but not on loop where two bytes share one Align.
            pass.Align();
            VisitSchemaLeaf(pass, "volume", kTypeNameFloat, &volume, 4);
            VisitSchemaLeaf(pass, "pitch", kTypeNameFloat, &pitch, 4);
            if (version == 1) {
                VisitSchemaLeaf(pass, "minVolume", kTypeNameFloat, &minVolume, 4);
                VisitSchemaLeaf(pass, "maxVolume", kTypeNameFloat, &maxVolume, 4);
                VisitSchemaLeaf(pass, "rolloffFactor", kTypeNameFloat, &rolloffFactor, 4);
                VisitSchemaLeaf(pass, "loop", kTypeNameBool, &loop, 1);
                pass.Align();
                // Leaves the lambda, not the method. Version 1 ends here: mute, priority,
                // distances, mode and curves have no place in its schema.
                return;
            }
            VisitSchemaLeaf(pass, "loop", kTypeNameBool, &loop, 1);
            VisitSchemaLeaf(pass, "mute", kTypeNameBool, &mute, 1);
            pass.Align();
            VisitSchemaLeaf(pass, "priority", kTypeNameIntA, &priority, 4);
            VisitSchemaLeaf(pass, "dopplerLevel", kTypeNameFloat, &dopplerLevel, 4);
            VisitSchemaLeaf(pass, "minDistance", kTypeNameFloat, &minDistance, 4);
            VisitSchemaLeaf(pass, "maxDistance", kTypeNameFloat, &maxDistance, 4);
            if (storesPan)
                VisitSchemaLeaf(pass, "pan", kTypeNameFloat, &pan, 4);
            // The declared type varies with modeType while the size stays 4, so a reader sees a
            // type mismatch over an ordinary integer.
            VisitSchemaLeaf(pass, "attenuationMode", modeType, &mode, 4);
            VisitSchemaLeaf(pass, "bypassEffects", kTypeNameBool, &bypass, 1);
            pass.Align();
            VisitCurveField(pass, custom, "attenuationCurve", 0);
            VisitCurveField(pass, panLevel, "panLevelCurve", 0);
            if (storesSpread)
                VisitCurveField(pass, spread, "spreadCurve", 0);
        });
    }
    // Writes bare values without names or types, so the order and the Align calls are all that
    // ties them to the schema above.
    void VisitFields(NativeWritePass& pass) {
        // Non-virtual for the same reason as in the schema visit: just the base part comes from
        // the real emitter.
        component->SoundComponentBase::VisitFields(pass);
        VisitObjectRef(pass, "clip", ReferenceTypeNameOf<SoundClip>(), clip);
        pass.Write(startWhenEnabled);
        pass.Align();
        pass.Write(volume);
        pass.Write(pitch);
        if (version == 1) {
            pass.Write(minVolume);
            pass.Write(maxVolume);
            pass.Write(rolloffFactor);
            pass.Write(loop);
            pass.Align();
            // Matches the early return of the schema visit. Here it leaves the whole method, which
            // comes to the same since nothing follows the fields.
            return;
        }
        pass.Write(loop);
        pass.Write(mute);
        pass.Align();
        pass.Write(priority);
        pass.Write(dopplerLevel);
        pass.Write(minDistance);
        pass.Write(maxDistance);
        // Has to test the same flag as the schema visit. If the two disagreed, the mode would be
        // read from the bytes of pan.
        if (storesPan)
            pass.Write(pan);
        pass.Write(mode);
        pass.Write(bypass);
        pass.Align();
        custom.VisitFields(pass);
        panLevel.VisitFields(pass);
        if (storesSpread)
            spread.VisitFields(pass);
    }
};

} // namespace

class SoundEmitterStoredFormTest : public ScriptSceneTest {
protected:
    // The base set-up runs before the emitter is made. The stored form then borrows that emitter
    // for its component part.
    void SetUp() override {
        ScriptSceneTest::SetUp();
        writer_ = NewEmitter();
        stored_.component = writer_.get();
    }
    // A null converter takes the registration away again, so one made by a test does not carry
    // over into later ones. The writer is let go before the base tear-down, while the scene it was
    // made in still stands.
    void TearDown() override {
        RegisterTolerantConverter(kTypeNameIntA, TypeNameIntB(), nullptr);
        writer_.reset();
        ScriptSceneTest::TearDown();
    }

    // The stored form read tolerantly into target against the emitter's own schema, in this
    // machine's byte order or the other one.
    bool ReadStored(SoundEmitter& target, bool otherOrder) {
        // Two schemas are needed: the target's own, saying what it expects, and the stored one,
        // saying what the bytes hold. The tolerant read works from the difference between them.
        const TypeTree current = SchemaWith([&](SchemaPass& p) { target.VisitFields(p); });
        const TypeTree tree = SchemaWith([&](SchemaPass& p) { stored_.VisitFields(p); });
        Bytes bytes = WriteWith([&](NativeWritePass& p) { stored_.VisitFields(p); });
        // Swapping needs the stored schema, since the width of a field decides which bytes trade
        // places: a four-byte float is reversed while a one-byte bool stays.
        if (otherOrder)
            bytes = OtherByteOrder(tree, bytes);
        // The flag tells the pass that the data is in the other order; without it the swapped
        // numbers would be taken as native ones.
        TolerantReadPass pass(tree, &current, bytes.data(), static_cast<uint32_t>(bytes.size()),
                              otherOrder ? kTransferOtherByteOrder : 0u, "stored emitter");
        target.VisitFields(pass);
        return !pass.Failed();
    }

    // Owns the emitter that stored_.component points to, so it has to live as long as the stored
    // form is visited.
    EmitterPtr writer_;
    StoredEmitter stored_;
};

TEST_F(SoundEmitterStoredFormTest, TheSchemaHoldsTheFieldTableInStoredOrder) {
    EmitterPtr emitter = NewEmitter();
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { emitter->VisitFields(p); });
    const std::vector<TypeNode>& nodes = tree.Nodes();
    // The nodes form a flat list with parents before their children. The search passes over
    // whatever comes before the emitter's own class node and stops at the end if the name is not
    // there.
    size_t top = 0;
    while (top < nodes.size() && nodes[top].typeName != SoundEmitter::StaticTypeName())
        ++top;
    // Guards the indexing below: after a failed search, top equals the list's size.
    ASSERT_LT(top, nodes.size());
    EXPECT_EQ(nodes[top].version, kSoundEmitterVersion);
    struct Field {
        const char* name;
        std::string typeName;
        int32_t byteSize;
        uint32_t flags;
    };
    // A byte size of 0 stands for a field made of further nodes, such as a reference or a curve.
    // Plain leaves give their real size.
    const Field expected[] = {
        {"clip", ReferenceTypeNameOf<SoundClip>(), 0, kReferenceFieldFlags},
        {"playOnEnable", kTypeNameBool, 1, 0x800 | kTypeNodeAlign},
        {"volume", kTypeNameFloat, 4, 0},
        {"pitch", kTypeNameFloat, 4, 0},
        {"loop", kTypeNameBool, 1, 0},
        {"mute", kTypeNameBool, 1, kTypeNodeAlign},
        {"priority", kTypeNameIntA, 4, 0},
        {"dopplerLevel", kTypeNameFloat, 4, 0},
        {"minDistance", kTypeNameFloat, 4, 0},
        {"maxDistance", kTypeNameFloat, 4, 0},
        {"pan", kTypeNameFloat, 4, 0},
        {"attenuationMode", TypeNameIntB(), 4, 0},
        {"bypassEffects", kTypeNameBool, 1, kTypeNodeAlign},
        {"attenuationCurve", kTypeNameKeyframeCurve, 0, 0},
        {"panLevelCurve", kTypeNameKeyframeCurve, 0, 0},
        {"spreadCurve", kTypeNameKeyframeCurve, 0, 0},
    };
    std::vector<const TypeNode*> fields;
    // The subtree size counts the node itself, so the children lie from top + 1 up to, but not
    // including, top + subtreeSize. The depth test keeps direct fields and skips nested ones, such
    // as the nodes inside a curve.
    for (size_t i = top + 1; i < top + nodes[top].subtreeSize; ++i) {
        if (nodes[i].depth == nodes[top].depth + 1)
            fields.push_back(&nodes[i]);
    }
    // Stops the test before the loop could index past the shorter of the two lists.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(fields[i]->name, expected[i].name);
        EXPECT_EQ(fields[i]->typeName, expected[i].typeName);
        EXPECT_EQ(fields[i]->byteSize, expected[i].byteSize);
        EXPECT_EQ(fields[i]->flags, expected[i].flags);
    }
    // The clip's type name names the clip class between the shared prefix and suffix.
    EXPECT_NE(fields[0]->typeName.find(SoundClip::StaticClassName()), std::string::npos);
    EXPECT_EQ(fields[0]->typeName, BuildReferenceTypeName(SoundClip::StaticClassName()).c_str());
}

// Writes one emitter with the native pass and reads it back through each kind of read pass. Most
// settings are moved off their defaults first (volume from 1 to 0.5, mute from false to true), so
// that a field skipped by a pass shows up as a default value.
TEST_F(SoundEmitterStoredFormTest, EveryReadPassGivesBackWhatWasWritten) {
    EmitterPtr written = NewEmitter();
    written->SetStartWhenEnabled(false);
    written->SetVolume(0.5f);
    written->SetPitch(1.5f);
    written->SetLoop(true);
    written->SetMute(true);
    written->SetPriority(7);
    written->SetDopplerLevel(2.5f);
    written->SetMinDistance(2.0f);
    written->SetMaxDistance(20.0f);
    written->SetPan(-0.5f);
    written->SetAttenuationMode(kSoundAttenuationCustom);
    written->SetBypassEffects(true);
    written->SetConeInsideAngle(30.0f); // not stored
    // With a maximum distance of 20, the distance 10 lies at the normalised time 10 / 20 = 0.5.
    // That is exactly the middle key, so the attenuation heard there has to be its value, 0.25.
    // The uneven slopes show whether the in and out slopes get exchanged.
    SetKeys(written->CustomCurve(),
            {FloatKey(0.0f, 1.0f, 0.0f, -2.0f), FloatKey(0.5f, 0.25f, -1.0f, -0.5f), FloatKey(1.0f, 0.0f)});
    written->SetPanLevel(0.75f);
    written->SetSpread(90.0f);
    // Set last: the setters resolve the clip, and -40 names no live object.
    written->ClipRef() = ObjectRef::FromId(-40);
    const Bytes bytes = WriteWith([&](NativeWritePass& pass) { written->VisitFields(pass); });
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { written->VisitFields(pass); });
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        // A fresh emitter for each kind, so that values read by one pass cannot hide fields missed
        // by the next.
        EmitterPtr read = NewEmitter();
        // The generic lambda lets one body serve the different pass types, each of which picks its
        // own VisitFields.
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_EQ(read->ClipRef().GetId(), -40);
        EXPECT_FALSE(read->GetStartWhenEnabled());
        EXPECT_EQ(read->GetVolume(), 0.5f);
        EXPECT_EQ(read->GetPitch(), 1.5f);
        EXPECT_TRUE(read->GetLoop());
        EXPECT_TRUE(read->GetMute());
        EXPECT_EQ(read->GetPriority(), 7);
        EXPECT_EQ(read->GetDopplerLevel(), 2.5f);
        EXPECT_EQ(read->GetMinDistance(), 2.0f);
        EXPECT_EQ(read->GetMaxDistance(), 20.0f);
        EXPECT_EQ(read->GetPan(), -0.5f);
        EXPECT_EQ(read->GetAttenuationMode(), kSoundAttenuationCustom);
        EXPECT_TRUE(read->GetBypassEffects());
        // The writer had 30 here. Finding the default shows that the cone angle does not travel
        // with the stored fields.
        EXPECT_EQ(read->GetConeInsideAngle(), kEmitterConeDefaultAngle);
        ExpectKeys(read->CustomCurve(), {FloatKey(0.0f, 1.0f, 0.0f, -2.0f),
                                         FloatKey(0.5f, 0.25f, -1.0f, -0.5f), FloatKey(1.0f, 0.0f)});
        EXPECT_EQ(read->GetPanLevel(), 0.75f);
        EXPECT_EQ(read->GetSpread(), 90.0f);
        // The curve read back is the one heard: version 3 curves are not rescaled.
        EXPECT_FLOAT_EQ(read->EvaluateAttenuation(10.0f), 0.25f);
    }
}

TEST_F(SoundEmitterStoredFormTest, TolerantReadsKeepMissingFieldsAndConvertOtherTypes) {
    // The mode stored as a plain int, no pan and no spread curve.
    stored_.modeType = kTypeNameIntA;
    stored_.mode = kSoundAttenuationCustom;
    stored_.storesPan = false;
    stored_.storesSpread = false;
    SetKeys(stored_.custom, {FloatKey(0.0f, 0.5f), FloatKey(1.0f, 0.0f)});
    SetKeys(stored_.panLevel, {FloatKey(0.0f, 0.25f)});
    struct Case {
        const char* name;
        bool converter;
        int32_t mode;
    };
    const Case cases[] = {{"with a converter", true, kSoundAttenuationCustom},
                          {"without a converter the mode is kept", false, kSoundAttenuationLinear}};
    for (const Case& c : cases) {
        // Reads the stored integer through the pass rather than copying bytes, so that the value
        // comes out right in both byte orders.
        const TolerantConverter convert = [](void* target, TolerantReadPass& pass) {
            pass.ReadInt32(*static_cast<int32_t*>(target));
        };
        // Registered anew for each case. The null of the second case removes what the first one
        // put in, so the order of the cases does not matter.
        RegisterTolerantConverter(kTypeNameIntA, TypeNameIntB(), c.converter ? convert : nullptr);
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (otherOrder ? ", other byte order" : ", native byte order"));
            EmitterPtr read = NewEmitter();
            // The three values set here differ from the stored mode and from the defaults for pan
            // and spread (0 and 0), so a kept value can be told from one that was read or reset.
            read->SetAttenuationMode(kSoundAttenuationLinear);
            read->SetPan(0.25f);
            read->SetSpread(180.0f);
            ASSERT_TRUE(ReadStored(*read, otherOrder));
            // Without a converter the stored mode is passed over. The checks on the bypass flag
            // and the curves, which are stored after the mode, show that the reader still steps
            // past its four bytes.
            EXPECT_EQ(read->GetAttenuationMode(), c.mode);
            EXPECT_EQ(read->GetPan(), 0.25f) << "missing: kept";
            EXPECT_EQ(read->GetSpread(), 180.0f) << "missing: kept";
            EXPECT_EQ(read->GetVolume(), 0.8f);
            EXPECT_EQ(read->GetPriority(), 7);
            EXPECT_EQ(read->GetMaxDistance(), 20.0f);
            EXPECT_TRUE(read->GetBypassEffects());
            EXPECT_EQ(read->ClipRef().GetId(), -40);
            ExpectKeys(read->CustomCurve(), {FloatKey(0.0f, 0.5f), FloatKey(1.0f, 0.0f)});
            EXPECT_EQ(read->GetPanLevel(), 0.25f);
        }
    }
}

TEST_F(SoundEmitterStoredFormTest, VersionOneTurnsTheOldRolloffIntoTheCustomCurve) {
    // The version 1 branch stores volume, pitch, the volume bounds, the rolloff factor and the
    // loop flag; the curve checked below has to be made from these.
    stored_.version = 1;
    stored_.volume = 0.8f;
    stored_.minVolume = 0.1f;
    stored_.maxVolume = 0.8f;
    stored_.rolloffFactor = 1.0f;
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "other byte order" : "native byte order");
        // Made anew for each byte order, because the upgrade changes the mode and the custom curve
        // of the emitter it reads into.
        EmitterPtr read = NewEmitter();
        // Version 1 stored no distances and no mute: they keep their values.
        read->SetMaxDistance(10.0f);
        read->SetMute(true);
        ASSERT_TRUE(ReadStored(*read, otherOrder));
        EXPECT_EQ(read->GetAttenuationMode(), kSoundAttenuationCustom);
        // The kept distance also sets the scale of the upgraded curve: a key made for distance 4
        // ends up at time 4 / 10 = 0.4.
        EXPECT_EQ(read->GetMaxDistance(), 10.0f);
        EXPECT_TRUE(read->GetMute());
        EXPECT_EQ(read->GetVolume(), 0.8f);
        EXPECT_EQ(read->GetPitch(), 1.5f);
        EXPECT_TRUE(read->GetLoop());
        EXPECT_FALSE(read->GetStartWhenEnabled());
        EXPECT_EQ(read->ClipRef().GetId(), -40);
        // Keys at the distances 0, 1, 2, 4, 8 and 10, over normalised distance: the last at 1.
        const FloatKeyCurve& curve = read->CustomCurve();
        ASSERT_EQ(curve.GetKeyCount(), 6u);
        EXPECT_FLOAT_EQ(curve.GetKey(5).time, 1.0f);
        EXPECT_FLOAT_EQ(curve.GetKey(3).time, 0.4f);
        // The old rolloff heard: 0.8 / distance, within the volume bounds.
        EXPECT_FLOAT_EQ(read->EvaluateAttenuation(4.0f), 0.2f);
        // Here 0.8 / 0.5 = 1.6 is over the upper bound, so maxVolume 0.8 is heard.
        EXPECT_FLOAT_EQ(read->EvaluateAttenuation(0.5f), 0.8f);
        // Here 0.8 / 10 = 0.08 is under the lower bound, so minVolume 0.1 is heard.
        EXPECT_FLOAT_EQ(read->EvaluateAttenuation(10.0f), 0.1f);
    }
}

TEST_F(SoundEmitterStoredFormTest, VersionTwoCurvesKeyedByDistanceAreRescaled) {
    stored_.version = 2;
    stored_.maxDistance = 20.0f;
    // A worked key: time 20 becomes 20 / 20 = 1, the slope -0.1 becomes -0.1 * 20 = -2 and -0.01
    // becomes -0.2. Values stay, since just the time axis is rescaled, and the slopes have to grow
    // by the factor by which the times shrink.
    SetKeys(stored_.custom, {FloatKey(0.0f, 1.0f, 0.0f, -0.1f), FloatKey(20.0f, 0.0f, -0.01f, 0.0f)});
    // The second key moves from 10 to 0.5, and its slopes from 0.02 and 0.04 to 0.4 and 0.8.
    SetKeys(stored_.panLevel, {FloatKey(0.0f, 1.0f), FloatKey(10.0f, 0.5f, 0.02f, 0.04f)});
    // A single key at time 0 with flat slopes comes out of the rescaling unchanged.
    SetKeys(stored_.spread, {FloatKey(0.0f, 0.25f)});
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "other byte order" : "native byte order");
        EmitterPtr read = NewEmitter();
        ASSERT_TRUE(ReadStored(*read, otherOrder));
        EXPECT_EQ(read->GetMaxDistance(), 20.0f);
        // Times divided by the maximum distance, slopes multiplied by it.
        ExpectKeys(read->CustomCurve(),
                   {FloatKey(0.0f, 1.0f, 0.0f, -2.0f), FloatKey(1.0f, 0.0f, -0.2f, 0.0f)});
        ExpectKeys(read->PanLevelCurve(), {FloatKey(0.0f, 1.0f), FloatKey(0.5f, 0.5f, 0.4f, 0.8f)});
        ExpectKeys(read->SpreadCurve(), {FloatKey(0.0f, 0.25f)});
    }
}

// Writes values through the stored form, which has no setters that could clamp them, then reads
// them and runs the consistency check that has to repair them.
TEST_F(SoundEmitterStoredFormTest, ValidationRepairsLoadedValuesOutOfRange) {
    struct Case {
        const char* name;
        float volume;
        int32_t priority;
        float pitch;
        float doppler;
        float minDistance;
        float maxDistance;
        float keyValue; // the single key of the custom and pan-level curves
        float volumeAfter;
        int32_t priorityAfter;
        float pitchAfter;
        float dopplerAfter;
        float minAfter;
        float maxAfter;
        float keyAfter;
    };
    // The distances depend on each other. In "above", 5 and 5 leave no room, so the maximum
    // becomes 5 plus the gap. In "below", the minimum -2 is first raised to 0 and the maximum -5
    // then becomes 0 plus the gap.
    const Case cases[] = {
        {"above", 3.0f, 300, 9.0f, 8.0f, 5.0f, 5.0f, 4.0f, 1.0f, kEmitterPriorityMaximum,
         kEmitterPitchMaximum, kEmitterDopplerMaximum, 5.0f, 5.0f + kEmitterDistanceGap, 1.0f},
        {"below", -1.0f, -5, -9.0f, -1.0f, -2.0f, -5.0f, -4.0f, 0.0f, 0, kEmitterPitchMinimum, 0.0f, 0.0f,
         kEmitterDistanceGap, 0.0f},
        {"inside", 0.5f, 20, 0.5f, 1.0f, 1.0f, 30.0f, 0.5f, 0.5f, 20, 0.5f, 1.0f, 1.0f, 30.0f, 0.5f},
    };
    // One stored form serves the three cases, so each case sets every value it checks, curves
    // included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored_.volume = c.volume;
        stored_.priority = c.priority;
        stored_.pitch = c.pitch;
        stored_.dopplerLevel = c.doppler;
        stored_.minDistance = c.minDistance;
        stored_.maxDistance = c.maxDistance;
        SetKeys(stored_.custom, {FloatKey(0.0f, c.keyValue)});
        SetKeys(stored_.panLevel, {FloatKey(0.0f, c.keyValue)});
        // An empty spread curve gets its default key.
        stored_.spread.EraseKeys(0, stored_.spread.GetKeyCount());
        const Bytes bytes = WriteWith([&](NativeWritePass& p) { stored_.VisitFields(p); });
        EmitterPtr read = NewEmitter();
        ASSERT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read->VisitFields(p); }));
        // Called by hand after the read, since it is the step under test. The values compared
        // below are those it leaves behind.
        read->CheckConsistency();
        EXPECT_EQ(read->GetVolume(), c.volumeAfter);
        EXPECT_EQ(read->GetPriority(), c.priorityAfter);
        EXPECT_EQ(read->GetPitch(), c.pitchAfter);
        EXPECT_EQ(read->GetDopplerLevel(), c.dopplerAfter);
        EXPECT_EQ(read->GetMinDistance(), c.minAfter);
        EXPECT_FLOAT_EQ(read->GetMaxDistance(), c.maxAfter);
        ExpectKeys(read->CustomCurve(), {FloatKey(0.0f, c.keyAfter)});
        EXPECT_EQ(read->GetPanLevel(), c.keyAfter);
        ExpectKeys(read->SpreadCurve(), {FloatKey(0.0f, 0.0f)});
    }
}

// Runs the emitter's field visit with a pass that hands object ids to a callback. The returned id
// replaces the reference just when storeBack is set.
TEST_F(SoundEmitterStoredFormTest, TheRemapPassReachesTheClipAndStoresOnlyWhenAsked) {
    for (bool storeBack : {false, true}) {
        SCOPED_TRACE(storeBack ? "store back" : "visit only");
        EmitterPtr emitter = NewEmitter();
        emitter->ClipRef() = ObjectRef::FromId(-40);
        std::vector<ObjectId> seen;
        // Records the ids in visiting order through the argument pointer and answers a changed
        // one: -40 gives -140. A null id stays 0, so empty references are not turned into ids.
        const ObjectIdRemapper remap = [](ObjectId id, void* argument) {
            static_cast<std::vector<ObjectId>*>(argument)->push_back(id);
            return id == 0 ? 0 : id - 100;
        };
        ReferenceRemapPass pass(remap, &seen, storeBack);
        emitter->VisitFields(pass);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), -40) << "the clip, after the component's own references";
        EXPECT_EQ(emitter->ClipRef().GetId(), storeBack ? -140 : -40);
    }
}
