#pragma once
// A native script class for the clip-event tests, Game.Listener, with one method per parameter
// kind. Every call is recorded in order; the event-object method also acts on the playing
// ClipPlayback when the event's int parameter asks it to (reverse, stop, jump to the float
// parameter), as script callbacks do.

#include <string>
#include <vector>

#include "core/objects/object_id.h"
#include "services/script_runtime/script_type.h"

class ClipPlayback;
struct ClipEvent;

struct RecordedCall {
    ObjectId component = 0; // the receiving script component
    std::string method;
    std::string value;
    bool inScriptCall = false;
    // Event-object calls: what the object's native word and the event's playback field held.
    const ClipEvent* event = nullptr;
    ClipPlayback* playback = nullptr;
    void* eventObject = nullptr;
};

// Actions of OnEvent, by the event's int parameter.
enum EventAction : int { kActionNone = 0, kActionReverse = 1, kActionStop = 2, kActionJump = 3 };

class ScriptEventRecorder {
public:
    // Registers Game.Listener (and the Game.Thing, Game.Other and Game.Mode types its methods take)
    // in the bound run time.
    static void RegisterClasses();
    static std::vector<RecordedCall>& Calls();
    // "method:value" per call, in order.
    static std::vector<std::string> Summary();
    static ScriptType ListenerType();
    static ScriptType ThingType();
};
