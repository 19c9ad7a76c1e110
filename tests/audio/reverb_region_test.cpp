// Reverb regions: the clamps, the record sent for a preset or for custom values, the region list as
// the region is enabled and disabled, the stored form, and the reverb heard in rendered output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "audio/reverb_region.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/audio_test_system.h"
#include "tests/support/pass_drivers.h"

namespace {

// Regions are given back through DestroyObjectLocked instead of delete, so a RegionPtr destroys
// its region when the test body ends, even if an ASSERT returns early.
struct RegionDeleter {
    void operator()(ReverbRegion* region) const { DestroyObjectLocked(region); }
};
using RegionPtr = std::unique_ptr<ReverbRegion, RegionDeleter>;

// The cast is unchecked and rests on kTypeId naming the class the pointer is cast to. The region
// is made directly, without adding it to an entity.
RegionPtr NewRegion() {
    return RegionPtr(static_cast<ReverbRegion*>(ScriptSceneTest::NewObject(ReverbRegion::kTypeId)));
}

// Compares bytes, not numbers, so equality is exact: 0.0f and -0.0f would count as different, and
// so would any padding between members.
bool SameRecord(const AudioReverbProperties& a, const AudioReverbProperties& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The list links nodes, not regions, so FromRegionNode maps each node back to its owner before the
// pointers are compared. An empty list gives a null first node and the answer false.
bool InList(const IntrusiveList& list, ReverbRegion* region) {
    for (IntrusiveListNode* node = list.First(); node != nullptr; node = list.Next(node)) {
        if (ReverbRegion::FromRegionNode(node) == region)
            return true;
    }
    return false;
}

} // namespace

class ReverbRegionTest : public ScriptSceneTest {};

TEST_F(ReverbRegionTest, StartsWithTheGenericPresetsValues) {
    // The expected values are read from the preset table, so the test follows the table if its
    // numbers are changed.
    RegionPtr region = NewRegion();
    const AudioReverbProperties& generic = ReverbPresetTable::Get(kReverbPresetGeneric);
    EXPECT_EQ(region->GetPreset(), kReverbPresetGeneric);
    EXPECT_EQ(region->room, generic.room);
    EXPECT_EQ(region->decayTime, generic.decayTime);
    EXPECT_EQ(region->hfReference, generic.hfReference);
    EXPECT_EQ(region->GetMinDistance(), kReverbRegionDistanceDefault);
    EXPECT_EQ(region->GetMaxDistance(), kReverbRegionMaximumDefault);
}

TEST_F(ReverbRegionTest, EveryPresetSurvivesTheClamps) {
    // The preset values are copied into the fields, so a preset outside the bounds would change
    // the moment the region is validated.
    for (int32_t index = 0; index < kReverbPresetCount; ++index) {
        SCOPED_TRACE(index);
        RegionPtr region = NewRegion();
        // The order matters. SetPreset(index) copies the table's values into the fields,
        // CheckConsistency clamps them, and the switch to kReverbPresetCount, the first number
        // past the table, turns the region custom without touching them. The record is then built
        // from the clamped fields; asking for the record of index itself would return the table
        // entry and hide a clamp.
        region->SetPreset(index);
        region->CheckConsistency();
        region->SetPreset(kReverbPresetCount);
        // Everything but the members a custom record fixes comes from the preset through the fields.
        AudioReverbProperties expected = ReverbPresetTable::Get(index);
        expected.environment = -1;
        expected.envDiffusion = 1.0f;
        expected.decayLFRatio = 1.0f;
        expected.modulationTime = kReverbModulationTime;
        expected.modulationDepth = 0.0f;
        expected.flags = kReverbCustomFlags;
        EXPECT_TRUE(SameRecord(region->FillReverbRecord(kReverbPresetCount), expected));
    }
}

TEST_F(ReverbRegionTest, ValidationClampsEachField) {
    // The getter may read a different field from the one the setter wrote, as in the distance
    // cases where one distance moves the other. Integer fields are compared as float, which is
    // exact at these sizes.
    struct Case {
        const char* name;
        std::function<void(ReverbRegion&)> set;
        std::function<float(const ReverbRegion&)> get;
        float expected;
    };
    // When the distances cross, the minimum wins: a minimum of 40 lifts the maximum to 40, and a
    // maximum of 1 is lifted to the default minimum. Some bounds share a constant: a decay time of
    // 0 and a reverb delay of 1 both end at kReverbShortTime, and an HF reference of 100 and an LF
    // reference of 5000 both end at kReverbReferenceMaximum.
    const Case cases[] = {
        {"negative minimum", [](ReverbRegion& r) { r.SetMinDistance(-5.0f); },
         [](const ReverbRegion& r) { return r.GetMinDistance(); }, 0.0f},
        {"minimum above maximum raises it", [](ReverbRegion& r) { r.SetMinDistance(40.0f); },
         [](const ReverbRegion& r) { return r.GetMaxDistance(); }, 40.0f},
        {"maximum below minimum", [](ReverbRegion& r) { r.SetMaxDistance(1.0f); },
         [](const ReverbRegion& r) { return r.GetMaxDistance(); }, kReverbRegionDistanceDefault},
        {"room", [](ReverbRegion& r) { r.room = -20000; },
         [](const ReverbRegion& r) { return static_cast<float>(r.room); }, -10000.0f},
        {"room HF above 0", [](ReverbRegion& r) { r.roomHF = 50; },
         [](const ReverbRegion& r) { return static_cast<float>(r.roomHF); }, 0.0f},
        {"reflections", [](ReverbRegion& r) { r.reflections = 5000; },
         [](const ReverbRegion& r) { return static_cast<float>(r.reflections); }, 1000.0f},
        {"reverb", [](ReverbRegion& r) { r.reverb = 5000; },
         [](const ReverbRegion& r) { return static_cast<float>(r.reverb); }, 2000.0f},
        {"decay time", [](ReverbRegion& r) { r.decayTime = 0.0f; },
         [](const ReverbRegion& r) { return r.decayTime; }, kReverbShortTime},
        {"reverb delay", [](ReverbRegion& r) { r.reverbDelay = 1.0f; },
         [](const ReverbRegion& r) { return r.reverbDelay; }, kReverbShortTime},
        {"HF reference", [](ReverbRegion& r) { r.hfReference = 100.0f; },
         [](const ReverbRegion& r) { return r.hfReference; }, kReverbReferenceMaximum},
        {"LF reference", [](ReverbRegion& r) { r.lfReference = 5000.0f; },
         [](const ReverbRegion& r) { return r.lfReference; }, kReverbReferenceMaximum},
        {"rolloff factor", [](ReverbRegion& r) { r.roomRolloffFactor = 99.0f; },
         [](const ReverbRegion& r) { return r.roomRolloffFactor; }, kReverbRegionDistanceDefault},
        {"density", [](ReverbRegion& r) { r.density = -1.0f; },
         [](const ReverbRegion& r) { return r.density; }, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own region, so a value left by one case cannot affect the clamp
        // checked in the next.
        RegionPtr region = NewRegion();
        c.set(*region);
        region->CheckConsistency();
        EXPECT_EQ(c.get(*region), c.expected);
    }
}

TEST_F(ReverbRegionTest, ACustomPresetBuildsTheRecordFromTheFields) {
    RegionPtr region = NewRegion();
    // 27 acts as a custom preset here, so SetPreset changes the number and leaves the fields
    // alone. The edits below must follow it in any case, because moving to a table preset would
    // overwrite them.
    region->SetPreset(27);
    region->room = -321;
    region->reverbDelay = 0.05f;
    region->roomRolloffFactor = 3.0f;
    const AudioReverbProperties record = region->FillReverbRecord(27);
    EXPECT_EQ(record.environment, -1);
    // Written as a number so that a change to the flags of a custom record shows up here; the
    // preset test above compares with the constant and would follow such a change.
    EXPECT_EQ(record.flags, 831u);
    EXPECT_EQ(record.room, -321);
    EXPECT_EQ(record.reverbDelay, 0.05f);
    EXPECT_EQ(record.decayLFRatio, 1.0f);
    EXPECT_EQ(record.modulationTime, kReverbModulationTime);
    EXPECT_EQ(record.modulationDepth, 0.0f);
    // Switching to custom kept the generic room's values as its starting point.
    EXPECT_EQ(record.decayTime, ReverbPresetTable::Get(kReverbPresetGeneric).decayTime);
    // The argument decides where the record comes from, not the region's current preset: the
    // region is still custom with a room of -321, yet asking for 5 returns the table entry
    // untouched.
    EXPECT_TRUE(SameRecord(region->FillReverbRecord(5), ReverbPresetTable::Get(5)));
}

TEST_F(ReverbRegionTest, OnlyANewPresetOverwritesTheCustomFields) {
    RegionPtr region = NewRegion();
    region->SetPreset(3);
    region->room = -123;
    region->roomRolloffFactor = 2.0f;
    // Setting the number the region already has must not copy the table again, or the edited room
    // of -123 would be lost. The move from 3 to 4 below does copy, and it also puts the rolloff
    // factor back to 0.
    region->SetPreset(3);
    EXPECT_EQ(region->room, -123);
    EXPECT_EQ(region->roomRolloffFactor, 2.0f);
    region->SetPreset(4);
    EXPECT_EQ(region->room, ReverbPresetTable::Get(4).room);
    EXPECT_EQ(region->decayTime, ReverbPresetTable::Get(4).decayTime);
    EXPECT_EQ(region->roomRolloffFactor, 0.0f);
}

TEST_F(ReverbRegionTest, ResetGoesBackToTheDefaults) {
    RegionPtr region = NewRegion();
    region->SetPreset(9);
    // A minimum of 50 lies above the default maximum, so Reset has both distances to put right,
    // not just the one that was set.
    region->SetMinDistance(50.0f);
    region->room = -77;
    region->Reset();
    EXPECT_EQ(region->GetPreset(), kReverbPresetGeneric);
    EXPECT_EQ(region->GetMinDistance(), kReverbRegionDistanceDefault);
    EXPECT_EQ(region->GetMaxDistance(), kReverbRegionMaximumDefault);
    EXPECT_EQ(region->room, ReverbPresetTable::Get(kReverbPresetGeneric).room);
}

TEST_F(ReverbRegionTest, EveryReadPassGivesBackWhatWasWritten) {
    RegionPtr written = NewRegion();
    // With a custom preset FillReverbRecord reads the fields, which lets the record comparison at
    // the end cover them. A table preset would compare two copies of the same table entry. The
    // values differ from field to field, so two fields read in the wrong order would show.
    written->SetPreset(40);
    written->SetMinDistance(2.0f);
    written->SetMaxDistance(8.0f);
    written->room = -11;
    written->roomHF = -22;
    written->roomLF = -33;
    written->decayTime = 1.25f;
    written->decayHFRatio = 0.5f;
    written->reflections = -44;
    written->reflectionsDelay = 0.125f;
    written->reverb = 55;
    written->reverbDelay = 0.0625f;
    written->hfReference = 4000.0f;
    written->lfReference = 300.0f;
    written->roomRolloffFactor = 1.5f;
    written->diffusion = 66.0f;
    written->density = 77.0f;
    // The bytes and the type tree both come from the same VisitFields that later reads them, so a
    // field added there is written, described and read in the same order.
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& pass) { written->VisitFields(pass); });
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { written->VisitFields(pass); }, "ReverbRegion");
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        RegionPtr read = NewRegion();
        // The lambda takes auto& because the pass type differs with the kind. The ASSERT stops at
        // a failed read, as the values after it would mean nothing.
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_EQ(read->GetMinDistance(), 2.0f);
        EXPECT_EQ(read->GetMaxDistance(), 8.0f);
        EXPECT_EQ(read->GetPreset(), 40);
        EXPECT_TRUE(SameRecord(read->FillReverbRecord(40), written->FillReverbRecord(40)));
        // Compared directly because the record comparison proves only the fields that reach the
        // record.
        EXPECT_EQ(read->roomRolloffFactor, 1.5f);
    }
}

// With a started sound system: the library reverb, the region list and what is heard.
class ReverbRegionSoundTest : public SoundSystemTest {
protected:
    ReverbRegion* AddRegion(const Vector3& position, int32_t preset) {
        SceneEntity* entity = NewEntity("region");
        // The transform is added and placed before the region, so the region has its position from
        // the start. The preset is set after the region is added, so it reaches a region that has
        // already been through its own start.
        AddComponent<TransformComponent>(entity)->SetLocalPosition(position);
        ReverbRegion* region = AddComponent<ReverbRegion>(entity);
        region->SetPreset(preset);
        return region;
    }
    static bool Active(const ReverbRegion* region) {
        // Starts at 0, so a failed query reads as inactive as well as recording a test failure.
        AudioBool active = 0;
        EXPECT_EQ(FMOD_Reverb_GetActive(region->GetReverb(), &active), kAudioOk);
        return active != 0;
    }
    // The energy of what is left after a tone of blockFrames stops: the reverb's tail.
    double TailEnergy() {
        AudioSystem* system = sound_->GetLibrarySystem();
        AudioTestTone tone;
        tone.frequency = 440.0;
        AudioChannel* channel = nullptr;
        EXPECT_EQ(FMOD_System_PlayDSP(system, -1, MakeAudioTestTone(system, &tone), false, &channel),
                  kAudioOk);
        // Runs the component pass before rendering, so the region's current position and
        // properties are in place when the tone sounds.
        sound_->UpdateComponents();
        std::vector<float> samples;
        EXPECT_EQ(AudioLibrary::RenderFrames(system, 4800), kAudioOk);
        FMOD_Channel_Stop(channel);
        // Takes the 4800 frames that hold the tone out of the output, so that the next take
        // returns only what was rendered after the stop.
        AudioLibrary::TakeRenderedOutput(system, &samples, nullptr);
        EXPECT_EQ(AudioLibrary::RenderFrames(system, 9600), kAudioOk);
        samples.clear();
        EXPECT_EQ(AudioLibrary::TakeRenderedOutput(system, &samples, nullptr), kAudioOk);
        // A sum of squares, so positive and negative samples do not cancel: 0.5 and -0.5 add up to
        // 0.5, and a silent tail gives 0.
        double energy = 0.0;
        for (float value : samples)
            energy += static_cast<double>(value) * value;
        return energy;
    }
};

TEST_F(ReverbRegionSoundTest, EnablingActivatesTheReverbAndJoinsTheRegionList) {
    Start();
    ReverbRegion* region = AddRegion(Vector3(), 5);
    ASSERT_NE(region->GetReverb(), nullptr);
    EXPECT_TRUE(Active(region));
    EXPECT_TRUE(InList(sound_->reverbRegions, region));

    // Kept from before the disabling, to show that the same reverb object stays and only its
    // active state and the list membership change.
    AudioReverb* reverb = region->GetReverb();
    region->SetEnabled(false);
    EXPECT_EQ(region->GetReverb(), reverb) << "disabling keeps the reverb";
    EXPECT_FALSE(Active(region));
    EXPECT_FALSE(InList(sound_->reverbRegions, region));

    region->SetEnabled(true);
    EXPECT_TRUE(Active(region));
    EXPECT_TRUE(InList(sound_->reverbRegions, region));
}

TEST_F(ReverbRegionSoundTest, TheFirstPassSendsThePresetUnchangedAtTheEntitysPlace) {
    Start();
    ReverbRegion* region = AddRegion(Vector3(3.0f, 4.0f, 5.0f), 5);
    region->SetMaxDistance(30.0f);
    // The pass is what hands the properties and the place to the library. Both are then read back
    // from the library, not from the region's own fields.
    sound_->UpdateComponents();
    AudioReverbProperties sent{};
    ASSERT_EQ(FMOD_Reverb_GetProperties(region->GetReverb(), &sent), kAudioOk);
    EXPECT_TRUE(SameRecord(sent, ReverbPresetTable::Get(5)));
    AudioVector position{};
    float minimum = 0.0f;
    float maximum = 0.0f;
    ASSERT_EQ(FMOD_Reverb_Get3DAttributes(region->GetReverb(), &position, &minimum, &maximum), kAudioOk);
    EXPECT_EQ(position.x, 3.0f);
    EXPECT_EQ(position.z, 5.0f);
    EXPECT_EQ(minimum, kReverbRegionDistanceDefault);
    EXPECT_EQ(maximum, 30.0f);
}

TEST_F(ReverbRegionSoundTest, AFailedCreationIsLoggedAndLeavesNoReverb) {
    // Before start-up there is no library system to make the reverb on.
    ReverbRegion* region = AddRegion(Vector3(), 5);
    EXPECT_EQ(region->GetReverb(), nullptr);
    // Exactly one line, although AddRegion also changes the preset after the creation has failed.
    EXPECT_EQ(log_.CountAt(kReverbRegionCreateLine, kLogModeError, kReverbRegionSourceName), 1u);
    // Update has to cope with a null reverb, and it makes none while the system is still not
    // started.
    region->Update();
    EXPECT_EQ(region->GetReverb(), nullptr);
}

TEST_F(ReverbRegionSoundTest, ARestartReleasesAndRemakesTheReverb) {
    Start();
    ReverbRegion* region = AddRegion(Vector3(), 5);
    // The region object outlives the library system but its reverb does not, so the handle must be
    // null by the time Shutdown returns.
    sound_->Shutdown();
    EXPECT_EQ(region->GetReverb(), nullptr);
    sound_->Reinitialize();
    ASSERT_NE(region->GetReverb(), nullptr);
    EXPECT_TRUE(Active(region));
    AudioReverbProperties sent{};
    // The test runs no component pass of its own after Reinitialize, so the remade reverb must
    // already carry the preset by now.
    ASSERT_EQ(FMOD_Reverb_GetProperties(region->GetReverb(), &sent), kAudioOk);
    EXPECT_TRUE(SameRecord(sent, ReverbPresetTable::Get(5)));
}

TEST_F(ReverbRegionSoundTest, TheReverbIsHeardInsideTheRegionAndNotBeyondIt) {
    AudioLibrary::SetSteppedFramesPerUpdate(0);
    Start();
    ReverbRegion* region = AddRegion(Vector3(), kReverbPresetConcertHall);
    const double inside = TailEnergy();
    // Only the region moves. 1000 units puts it far from the origin, where it stood for the first
    // measure.
    region->GetEntity()->GetTransform()->SetLocalPosition(Vector3(1000.0f, 0.0f, 0.0f));
    // Let the hall's tail die away before the second measure.
    sound_->UpdateComponents();
    AudioLibrary::RenderFrames(sound_->GetLibrarySystem(), 48000 * 8);
    const double beyond = TailEnergy();
    // The floor of 1.0 makes sure there was a tail to lose. The second check is relative: with 50
    // inside, the energy beyond must stay under 0.005, which is about a hundredth in amplitude.
    EXPECT_GT(inside, 1.0);
    EXPECT_LT(beyond, inside * 1e-4);
}

TEST_F(ReverbRegionSoundTest, DestroyingARegionReleasesItsReverbAndLeavesTheList) {
    Start();
    ReverbRegion* kept = AddRegion(Vector3(), 5);
    ReverbRegion* destroyed = AddRegion(Vector3(), 6);
    // Only the component is destroyed, not its entity, so the region itself has to release the
    // reverb and unlink its node.
    DestroyObjectLocked(destroyed);
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_Reverb_Release"));
    ASSERT_FALSE(sound_->reverbRegions.IsEmpty());
    // The first node belongs to the kept region and has no successor, so the list holds exactly
    // that one.
    EXPECT_EQ(ReverbRegion::FromRegionNode(sound_->reverbRegions.First()), kept);
    EXPECT_EQ(sound_->reverbRegions.Next(sound_->reverbRegions.First()), nullptr);
    sound_->UpdateComponents(); // the pass never reaches the freed region
}
