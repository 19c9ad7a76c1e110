// The sound listener: what it hands the library each frame (position, velocity, the two axes), the
// pass it works in, which of several listeners is heard, its entity's filters on the master group
// (at once when added later, again after a restart), and its stored form.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/low_pass_effect.h"
#include "audio/script_dsp_unit.h"
#include "audio/sound_listener.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/objects/object_registry.h"
#include "core/scripting/script_component.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_method.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/pass_drivers.h"

namespace {

// The zero defaults matter when the library call fails: a test then compares zeros, not leftover
// memory.
struct ListenerAttributes {
    AudioVector position{};
    AudioVector velocity{};
    AudioVector forward{};
    AudioVector up{};
};

void ExpectVector(const AudioVector& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The unit of a script with an audio method, standing in for the real one: a built-in low-pass unit.
class StandInScriptUnit : public ScriptAudioUnit {
public:
    // The delete hook only calls delete, so the library unit has to go here. Inside a destructor
    // the virtual call resolves to this class's own Release.
    ~StandInScriptUnit() override { Release(); }
    // Makes the unit on the first call and hands back the same one afterwards. The sound system
    // must already exist, since its library system is used without a check.
    AudioDsp* GetOrCreateDsp() override {
        if (dsp_ == nullptr)
            FMOD_System_CreateDSPByType(GetSoundSystem()->GetLibrarySystem(), kAudioDspTypeLowPass, &dsp_);
        return dsp_;
    }
    // Creates nothing, so it stays null until GetOrCreateDsp has run.
    AudioDsp* GetDsp() const override { return dsp_; }
    void SetBypass(bool) override {}
    // Clearing the pointer makes a second call harmless, which the destructor relies on after an
    // explicit release, and lets GetOrCreateDsp build a new unit.
    void Release() override {
        if (dsp_ != nullptr)
            FMOD_DSP_Release(dsp_);
        dsp_ = nullptr;
    }

private:
    AudioDsp* dsp_ = nullptr;
};

// The two functions form a pair: what the first allocates with new, the second deletes. The table
// has static lifetime because its address is handed to the hook setter.
const ScriptAudioUnitHooks kStandInUnitHooks = {
    [](ScriptComponent*) -> ScriptAudioUnit* { return new StandInScriptUnit; },
    [](ScriptAudioUnit* unit) { delete unit; },
};

// A body for the script method to register. The tests depend on the method being there, not on
// what it returns.
void* NoAudio(void*, void**, void**) {
    return nullptr;
}

} // namespace

// Adds a fixed frame time and listener helpers to the sound system fixture. Start is left to the
// individual tests, so one can install its script hooks before the system comes up.
class SoundListenerTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // Every step of these tests is a quarter second: velocities are four times the moves.
        FrameClock::Instance().Reset();
        FrameClock::Instance().SetDeltaTime(0.25f);
    }
    void TearDown() override {
        // The clock is a single shared instance, so the quarter-second step would otherwise carry
        // over into later tests.
        FrameClock::Instance().Reset();
        SoundSystemTest::TearDown();
    }

    // The listener goes on last. By then the entity has its position, from which the listener
    // takes its starting place, and its body if wanted, which decides the pass at the first
    // update.
    SoundListener* AddListener(const Vector3& position, bool body = false) {
        SceneEntity* entity = NewEntity("listener");
        AddComponent<TransformComponent>(entity)->SetLocalPosition(position);
        if (body)
            AddComponent<RigidBodyComponent>(entity);
        return AddComponent<SoundListener>(entity);
    }
    static TransformComponent* TransformOf(SoundListener* listener) {
        return listener->GetEntity()->GetTransform();
    }
    // Runs the passes in frame order. A listener with a body is placed by the first call, one
    // without by the second, so callers need not know which kind they have.
    void RunBothPasses() {
        sound_->UpdateComponents();
        sound_->UpdateComponentsSecondPhase();
    }
    // Reads back listener 0 from the library itself, so the tests check what arrived there and not
    // what the component believes it sent.
    ListenerAttributes Heard() const {
        ListenerAttributes heard;
        EXPECT_EQ(FMOD_System_Get3DListenerAttributes(sound_->GetLibrarySystem(), 0, &heard.position,
                                                      &heard.velocity, &heard.forward, &heard.up),
                  kAudioOk);
        return heard;
    }
    // Starts at -1 so that a failed call cannot pass for an empty group, for which the tests
    // expect 0.
    int32_t MasterUnits() const {
        int32_t count = -1;
        EXPECT_EQ(FMOD_ChannelGroup_GetNumDSPs(sound_->GetMasterGroup(), &count), kAudioOk);
        return count;
    }
};

TEST_F(SoundListenerTest, AStillListenerHasNoVelocityAndAMovedOneItsStepOverTheFrameTime) {
    Start();
    SoundListener* listener = AddListener(Vector3(1.0f, 2.0f, 3.0f));
    RunBothPasses();
    ExpectVector(Heard().position, Vector3(1.0f, 2.0f, 3.0f));
    ExpectVector(Heard().velocity, Vector3());

    // The move is (0.5, 0, -1). Divided by the 0.25 second step it gives the expected velocity (2,
    // 0, -4).
    TransformOf(listener)->SetLocalPosition(Vector3(1.5f, 2.0f, 2.0f));
    RunBothPasses();
    ExpectVector(Heard().position, Vector3(1.5f, 2.0f, 2.0f));
    ExpectVector(Heard().velocity, Vector3(2.0f, 0.0f, -4.0f));
    EXPECT_EQ(listener->GetLastPosition(), Vector3(1.5f, 2.0f, 2.0f));

    // No move this time. The velocity falls back to zero only because the previous update stored
    // the new position as the last one.
    RunBothPasses();
    ExpectVector(Heard().velocity, Vector3());
}

TEST_F(SoundListenerTest, TheAxesFollowTheRotationAndADegenerateOneFallsBackToForward) {
    // Sine and cosine of 45 degrees, the half angle of a quarter turn. Turning about x by 90
    // degrees takes +z to -y and +y to +z, as the second case expects.
    const float half = std::sqrt(0.5f);
    struct Case {
        const char* label;
        Float4 rotation;
        Vector3 forward;
        Vector3 up;
    };
    // In the degenerate case w is 0 and x squared is 0.5, so the usual matrix terms 1 - 2 * 0.5
    // cancel to about zero. There is a single fallback vector, (0, 0, 1), so the up axis is
    // expected to be that too and not (0, 1, 0).
    const Case cases[] = {
        {"identity", Float4(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f)},
        {"a quarter turn about x", Float4(half, 0.0f, 0.0f, half), Vector3(0.0f, -1.0f, 0.0f),
         Vector3(0.0f, 0.0f, 1.0f)},
        // Not a rotation: it turns both axes into vectors of (nearly) zero length.
        {"degenerate", Float4(half, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 1.0f)},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SoundListener* listener = AddListener(Vector3());
        TransformOf(listener)->SetLocalRotation(c.rotation);
        RunBothPasses();
        ExpectVector(Heard().forward, c.forward);
        ExpectVector(Heard().up, c.up);
        // Removing the listener leaves the next case with only its own in the list.
        DestroyObjectLocked(listener);
    }
}

TEST_F(SoundListenerTest, NormalizingGivesAUnitVectorOrTheFallbackAtAndBelowTheEpsilon) {
    struct Case {
        const char* label;
        Vector3 v;
        Vector3 expected;
    };
    // The boundary belongs to the fallback: a length equal to the epsilon is not normalized, while
    // twice the epsilon still scales to a full unit vector and keeps its sign. The first case has
    // length 5, hence 0.6 and 0.8.
    const Case cases[] = {
        {"3-0-4", Vector3(3.0f, 0.0f, 4.0f), Vector3(0.6f, 0.0f, 0.8f)},
        {"just above the epsilon", Vector3(0.0f, -2.0f * kSoundNormalizeEpsilon, 0.0f),
         Vector3(0.0f, -1.0f, 0.0f)},
        {"at the epsilon", Vector3(kSoundNormalizeEpsilon, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)},
        {"zero", Vector3(), Vector3(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Vector3 out = NormalizeOrFallback(c.v);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-6f);
    }
    // The squares are 4, 9 and 36, which add up to 49.
    EXPECT_FLOAT_EQ(VectorLength(Vector3(2.0f, -3.0f, 6.0f)), 7.0f);
}

// A body moves before the first pass; anything else may move until the second. The choice is made
// once, on the first update.
TEST_F(SoundListenerTest, EachListenerIsPlacedInTheOnePassOfItsPhase) {
    struct Case {
        const char* label;
        bool body;
        int32_t phase;
    };
    const Case cases[] = {
        {"with a body", true, kSoundSystemRigidBodyPhase},
        {"without", false, kSoundSystemOtherPhase},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Puts the library's listener back at the origin, so that an x of 0 below means the
        // component has not written yet, not that the previous case's value was left over.
        sound_->SetListenerAttributes({}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
        SoundListener* listener = AddListener(Vector3(5.0f, 0.0f, 0.0f), c.body);
        // Zero means no pass has been chosen. The first pass makes the choice even for a listener
        // it does not place, as the check after it shows.
        EXPECT_EQ(listener->GetUpdatePhase(), 0);
        sound_->UpdateComponents();
        EXPECT_EQ(listener->GetUpdatePhase(), c.phase);
        EXPECT_EQ(Heard().position.x, c.body ? 5.0f : 0.0f);
        // A move between the passes tells them apart: the second pass picks up 7 for the listener
        // without a body, while the one with a body stays at the 5 sent earlier.
        TransformOf(listener)->SetLocalPosition(Vector3(7.0f, 0.0f, 0.0f));
        sound_->UpdateComponentsSecondPhase();
        EXPECT_EQ(Heard().position.x, c.body ? 5.0f : 7.0f);

        // Given a body later, it stays in its pass.
        if (!c.body)
            AddComponent<RigidBodyComponent>(listener->GetEntity());
        // Only the first pass runs after this move. It sends 9 for the listener that had a body
        // from the start; the other keeps 7 although it has a body by now.
        TransformOf(listener)->SetLocalPosition(Vector3(9.0f, 0.0f, 0.0f));
        sound_->UpdateComponents();
        EXPECT_EQ(Heard().position.x, c.body ? 9.0f : 7.0f);
        EXPECT_EQ(listener->GetUpdatePhase(), c.phase);
        DestroyObjectLocked(listener);
    }
}

TEST_F(SoundListenerTest, TheListenerLinkedLastIsHeard) {
    Start();
    SoundListener* first = AddListener(Vector3(1.0f, 0.0f, 0.0f));
    SoundListener* second = AddListener(Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(sound_->GetFirstListener(), second);
    RunBothPasses();
    EXPECT_EQ(Heard().position.x, 2.0f);

    // Disabling unlinks the listener, and enabling links it anew at the front. The second one
    // therefore takes over again further down, without being created again.
    second->SetEnabled(false);
    EXPECT_EQ(sound_->GetFirstListener(), first);
    RunBothPasses();
    EXPECT_EQ(Heard().position.x, 1.0f);

    second->SetEnabled(true);
    EXPECT_EQ(sound_->GetFirstListener(), second);
    DestroyObjectLocked(second);
    EXPECT_EQ(sound_->GetFirstListener(), first);
    DestroyObjectLocked(first);
    EXPECT_EQ(sound_->GetFirstListener(), nullptr);
    RunBothPasses(); // the pass reaches no freed listener
}

TEST_F(SoundListenerTest, AFilterAddedLaterRunsOnTheMasterGroupAtOnce) {
    Start();
    SoundListener* listener = AddListener(Vector3());
    EXPECT_EQ(MasterUnits(), 0);
    auto* filter = AddComponent<LowPassEffect>(listener->GetEntity());
    ASSERT_NE(filter->GetDsp(), nullptr);
    EXPECT_EQ(MasterUnits(), 1);
    // Every later addition attaches again: the unit is moved, never doubled.
    AddComponent<RigidBodyComponent>(listener->GetEntity());
    EXPECT_EQ(MasterUnits(), 1);
    AddComponent<LowPassEffect>(listener->GetEntity());
    EXPECT_EQ(MasterUnits(), 2);
    // A direct call with both filters already in place must leave the count at two, so attaching
    // can be repeated freely.
    listener->AttachFilters();
    EXPECT_EQ(MasterUnits(), 2);
}

// Enabling places the listener where its entity is now, so its first update reports no jump.
TEST_F(SoundListenerTest, EnablingAttachesTheEntitysFiltersAndStartsFromTheEntitysPlace) {
    Start();
    SceneEntity* entity = NewEntity("listener");
    AddComponent<TransformComponent>(entity);
    auto* filter = AddComponent<LowPassEffect>(entity);
    // Here the filter is older than the listener, so it is the listener's own enabling that has to
    // find it and attach its unit.
    SoundListener* listener = AddComponent<SoundListener>(entity);
    EXPECT_EQ(MasterUnits(), 1);

    listener->SetEnabled(false);
    EXPECT_EQ(sound_->GetFirstListener(), nullptr);
    // The unit is taken off the group by hand, so the count of 1 after enabling proves that
    // enabling attached it and not that it had simply stayed there.
    ASSERT_EQ(FMOD_DSP_Remove(filter->GetDsp()), kAudioOk);
    // Moved while disabled. Had the old last position been kept, the first update would report 3 /
    // 0.25 = 12 along x instead of zero.
    entity->GetTransform()->SetLocalPosition(Vector3(3.0f, 0.0f, 0.0f));
    listener->SetEnabled(true);
    EXPECT_EQ(MasterUnits(), 1);
    EXPECT_EQ(sound_->GetFirstListener(), listener);
    RunBothPasses();
    ExpectVector(Heard().position, Vector3(3.0f, 0.0f, 0.0f));
    ExpectVector(Heard().velocity, Vector3());
}

// Script units belong to their components: a shutdown releases only the filters' units.
TEST_F(SoundListenerTest, AScriptWithAnAudioMethodRunsItsUnitOnTheMasterGroup) {
    // The hooks have to be in place before the script components are added, because the units are
    // made through them.
    SetScriptAudioUnitHooks(&kStandInUnitHooks);
    const ScriptType mixer = ScriptType::Register("Test", "Mixer", ScriptType(), 8);
    ASSERT_TRUE(ScriptMethod::Register(mixer, "OnAudioProcess", &NoAudio, 0, nullptr));
    // This type has no audio method, so its component gets no unit and the master group stays
    // empty.
    ScriptType::Register("Test", "Quiet", ScriptType(), 8);
    Start();
    SoundListener* listener = AddListener(Vector3());
    SceneEntity* entity = listener->GetEntity();
    ScriptComponent* quiet = AddScriptComponent(entity, NewScriptCode("Test", "Quiet"));
    EXPECT_EQ(MasterUnits(), 0);
    EXPECT_EQ(quiet->GetAudioUnit(), nullptr);
    ScriptComponent* script = AddScriptComponent(entity, NewScriptCode("Test", "Mixer"));
    ASSERT_NE(script->GetDsp(), nullptr);
    EXPECT_EQ(MasterUnits(), 1);
    auto* filter = AddComponent<LowPassEffect>(entity);
    EXPECT_EQ(MasterUnits(), 2);

    // Kept for comparison after the shutdown: the filter's unit is gone by then, while the script
    // must still hold this same pointer.
    AudioDsp* unit = script->GetDsp();
    sound_->Shutdown();
    EXPECT_EQ(filter->GetDsp(), nullptr);
    EXPECT_EQ(script->GetDsp(), unit);
    DestroyObjectLocked(script);
    InstallScriptDspUnitFactory();
}

TEST_F(SoundListenerTest, AFailedRemovalIsLoggedAndTheUnitStillAttached) {
    Start();
    SoundListener* listener = AddListener(Vector3());
    // Attaching first removes a unit from wherever it is and then adds it. With the removal made
    // to fail, one error is logged and the add still goes ahead, giving a count of 1.
    AudioLibrary::InjectResult("FMOD_DSP_Remove", kAudioErrInvalidHandle, 1);
    AddComponent<LowPassEffect>(listener->GetEntity());
    EXPECT_EQ(log_.CountAt(kSoundListenerAttachLine, kLogModeError, kSoundListenerSourceName), 1u);
    EXPECT_EQ(MasterUnits(), 1);
}

TEST_F(SoundListenerTest, AShutdownReleasesTheFiltersUnitsAndARestartAttachesNewOnes) {
    Start();
    SoundListener* listener = AddListener(Vector3());
    auto* filter = AddComponent<LowPassEffect>(listener->GetEntity());
    ASSERT_NE(filter->GetDsp(), nullptr);
    sound_->Shutdown();
    EXPECT_EQ(filter->GetDsp(), nullptr);
    sound_->Reinitialize();
    // MasterUnits reads this group, so the test stops here if the restart did not produce one.
    ASSERT_NE(sound_->GetMasterGroup(), nullptr);
    EXPECT_NE(filter->GetDsp(), nullptr);
    EXPECT_EQ(MasterUnits(), 1);
}

TEST_F(SoundListenerTest, WithoutASoundSystemNothingIsLinkedOrAttached) {
    Start();
    // With the slot empty, adding the listener, adding a filter and running an update must all
    // cope with a null sound system.
    GetManagerTable().Set(kManagerSlotSound, nullptr);
    SoundListener* listener = AddListener(Vector3());
    AddComponent<LowPassEffect>(listener->GetEntity());
    listener->UpdateComponentSecondPhase();
    // Put back before the checks, so that the fixture's teardown finds the manager table as it
    // was.
    GetManagerTable().Set(kManagerSlotSound, sound_);
    EXPECT_EQ(sound_->GetFirstListener(), nullptr);
    EXPECT_TRUE(AudioLibrary::TakeCallLog().empty());
}

// Its stored form is the EnableableComponent part alone, in every pass.
TEST_F(SoundListenerTest, TheStoredFormIsTheEnableablePartInEveryPass) {
    auto* written = static_cast<SoundListener*>(NewObject(SoundListener::kTypeId));
    // A fresh listener is enabled, so storing the opposite value makes the later read visible: the
    // flag can only become false if it was really read.
    written->SetEnabled(false);
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& pass) { written->VisitFields(pass); });
    // The qualified call bypasses the listener's own VisitFields and writes just the base part.
    // Equal bytes mean the listener adds no field of its own.
    const std::vector<uint8_t> base =
        WriteWith([&](NativeWritePass& pass) { written->EnableableComponent::VisitFields(pass); });
    EXPECT_EQ(bytes, base);
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { written->VisitFields(pass); }, "SoundListener");
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        auto* read = static_cast<SoundListener*>(NewObject(SoundListener::kTypeId));
        ASSERT_TRUE(read->GetEnabled());
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_FALSE(read->GetEnabled());
        DestroyObjectLocked(read);
    }
}
