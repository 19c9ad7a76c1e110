/*
 * Sends a clip event to the script components of an entity and checks which methods run, what
 * argument they get and what state remains afterwards. The fixture builds an entity with a player
 * component and one listening script component, and fills a single event that the tests then vary.
 * Send names the method, dispatches the event and returns a summary of the recorded calls; the
 * recorder is shared and keeps earlier calls, so it is cleared before a dispatch. Tests that need
 * component ids, flags or pointers read the recorded calls themselves.
 */
#include "animation/keyframe/clip_event_dispatch.h"

#include <gtest/gtest.h>

#include "animation/keyframe/clip_playback.h"
#include "core/objects/base_object.h"
#include "core/objects/object_registry.h"
#include "services/script_runtime/script_object.h"
#include "tests/animation/keyframe/script_event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_scene.h"

namespace {

using Summary = std::vector<std::string>;

class ClipEventDispatchTest : public ScriptSceneTest {
protected:
    void SetUp() override {
        ScriptSceneTest::SetUp();
        ScriptEventRecorder::RegisterClasses();
        entity_ = NewEntity("actor");
        listener_ = NewScriptCode("Game", "Listener");
        // The player stands in as the component advancing the playback.
        player_ = AddComponent<EnableableComponent>(entity_);
        first_ = AddScriptComponent(entity_, listener_);
        ASSERT_TRUE(first_->HasInstance());
        // The fields hold different values, so a summary such as OnFloat:2.5 or OnInt:7 also tells
        // which field the argument was taken from.
        event_.time = 0.5f;
        event_.floatParameter = 2.5f;
        event_.intParameter = 7;
        event_.stringParameter = "wave";
    }
    void TearDown() override {
        // The flag test finishes with the in-script-call flag raised, and the flag is not part of
        // the fixture, so it has to be lowered before the next test.
        SetInScriptCall(false);
        ScriptSceneTest::TearDown();
    }

    // Expects true even where no method runs, since a missing or refused method does not make the
    // dispatch fail. A test that expects false must call DispatchClipEvent directly.
    Summary Send(const char* method) {
        ScriptEventRecorder::Calls().clear();
        event_.functionName = method;
        EXPECT_TRUE(DispatchClipEvent(event_, &playback_, player_));
        return ScriptEventRecorder::Summary();
    }

    SceneEntity* entity_ = nullptr;
    ScriptCode* listener_ = nullptr;
    EnableableComponent* player_ = nullptr;
    ScriptComponent* first_ = nullptr;
    ClipEvent event_;
    ClipPlayback playback_;
};

TEST_F(ClipEventDispatchTest, EveryParameterKindReceivesItsArgument) {
    BaseObject* thing = NewObject(ScriptCode::kTypeId);
    event_.objectParameter.Set(thing);
    struct Case {
        const char* method;
        Summary calls;
    };
    const Case cases[] = {
        {"OnNone", {"OnNone:"}},
        {"OnFloat", {"OnFloat:2.5"}},
        {"OnInt", {"OnInt:7"}},
        {"OnString", {"OnString:wave"}},
        {"OnEvent", {"OnEvent:0.5"}},
        {"OnObject", {"OnObject:" + std::to_string(thing->GetId())}},
        {"OnBaseObject", {"OnBaseObject:" + std::to_string(thing->GetId())}},
        {"OnMode", {"OnMode:7"}},
        {"Missing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        LogCapture log;
        Summary calls = Send(c.method);
        // OnBaseObject shares its native body with OnObject.
        if (!calls.empty() && std::string(c.method) == "OnBaseObject")
            calls[0].replace(0, 8, "OnBaseObject");
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(log.Count(), 0u) << "no report for a call made or a method missing";
    }
}

TEST_F(ClipEventDispatchTest, ParametersTheEventCannotFillAreRefusedWithAReport) {
    for (const char* method : {"OnOther", "OnTwo"}) {
        SCOPED_TRACE(method);
        LogCapture log;
        EXPECT_EQ(Send(method), Summary{}) << "not called";
        // Unlike a missing method, which is passed over silently, one with unsuitable parameters
        // is reported once, against the component's id and with both the method and the class in
        // the text.
        ASSERT_EQ(log.CountAt(kClipEventLineRefused, 1), 1u);
        EXPECT_EQ(log.Entries()[0].objectId, first_->GetId());
        EXPECT_EQ(log.CountContaining(method), 1u);
        EXPECT_EQ(log.CountContaining("Listener"), 1u);
    }
}

TEST_F(ClipEventDispatchTest, AnObjectParameterNamingNothingPassesNull) {
    // No object has this id, so the lookup finds nothing; the method is still called, with null as
    // its argument.
    event_.objectParameter.SetId(123457);
    EXPECT_EQ(Send("OnObject"), Summary{"OnObject:null"});
    // The wrapper of a resolved object is made once and then kept.
    BaseObject* thing = NewObject(ScriptCode::kTypeId);
    event_.objectParameter.Set(thing);
    Send("OnObject");
    void* wrapper = thing->GetScriptWrapper();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ScriptObjectGetNative(wrapper), thing);
    // The second call must hand over the same wrapper, or a script would see one native object
    // under two identities.
    Send("OnObject");
    EXPECT_EQ(thing->GetScriptWrapper(), wrapper);
}

TEST_F(ClipEventDispatchTest, TwoScriptComponentsReceiveTheEventInListOrder) {
    // A plain component between the two listeners shows that the dispatch steps over components
    // that are not scripts and carries on down the list.
    AddComponent<EnableableComponent>(entity_);
    ScriptComponent* second = AddScriptComponent(entity_, listener_);
    // A component without an instance, and one whose class lacks the method, are passed by.
    AddScriptComponent(entity_, NewScriptCode("Game", "Absent"));
    AddScriptComponent(entity_, NewScriptCode("Game", "Thing"));
    ScriptEventRecorder::Calls().clear();
    event_.functionName = "OnInt";
    // The capture starts once the components exist, so it counts only reports made by the
    // dispatch.
    LogCapture log;
    EXPECT_TRUE(DispatchClipEvent(event_, &playback_, player_));
    const std::vector<RecordedCall>& calls = ScriptEventRecorder::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].component, first_->GetId());
    EXPECT_EQ(calls[1].component, second->GetId());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(ClipEventDispatchTest, AnInactiveEntityGetsNothing) {
    entity_->SetActive(false);
    event_.functionName = "OnNone";
    ScriptEventRecorder::Calls().clear();
    // Called without Send, which would expect true. The null player below gives false as well,
    // since it leads to no entity.
    EXPECT_FALSE(DispatchClipEvent(event_, &playback_, player_));
    EXPECT_TRUE(ScriptEventRecorder::Calls().empty());
    EXPECT_FALSE(DispatchClipEvent(event_, &playback_, nullptr));
}

TEST_F(ClipEventDispatchTest, TheFlagAndTheEventObjectHoldOnlyDuringTheCall) {
    // Starting lowered shows that the dispatch raises the flag; starting raised shows that it puts
    // the earlier value back, as an event sent from inside a script call needs.
    for (bool raisedBefore : {false, true}) {
        SCOPED_TRACE(raisedBefore);
        SetInScriptCall(raisedBefore);
        Send("OnEvent");
        ASSERT_EQ(ScriptEventRecorder::Calls().size(), 1u);
        const RecordedCall& call = ScriptEventRecorder::Calls()[0];
        EXPECT_TRUE(call.inScriptCall);
        EXPECT_EQ(call.event, &event_) << "the object's native word held the event";
        EXPECT_EQ(call.playback, &playback_) << "and the event its playback";
        EXPECT_EQ(IsInScriptCall(), raisedBefore) << "restored, not cleared";
        // The links between event, playback and script object last only for the call. A script
        // that keeps the event object therefore finds a null native pointer later, not an event
        // that may be gone.
        EXPECT_EQ(event_.playback, nullptr);
        EXPECT_EQ(ScriptObjectGetNative(call.eventObject), nullptr) << "cut loose after the call";
        EXPECT_EQ(first_->GetLastInvokeResult(), call.eventObject) << "the result went to the component";
    }
}

} // namespace
