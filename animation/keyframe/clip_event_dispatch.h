#pragma once
// Clip events into script methods: a ClipEvent that a playback crosses is delivered to every
// script component (exactly TypeId 114, in the entity's component order) of the entity that owns
// the playing component, as a call of the instance's method named by the event's function name.
// The method's only parameter decides what the event passes, tested in this order: float (the
// float parameter), int (the int parameter), string (the string parameter), the event-object
// type (a new script object whose native pointer word holds the event during the call), a type
// derived from the base-object type (the wrapper of the object the event names, null when the
// reference resolves to nothing), an enumeration (the int parameter). No parameter passes
// nothing; any other parameter, or more than one, is refused with a report (line 105, mode 1,
// the component's id). A component without an instance or without the method is skipped
// silently.
//
// Around the call the in-script-call flag is raised and afterwards restored to what it was, so it
// stays raised through nested calls; the event's playback field names the playing ClipPlayback
// during the call only. Main thread (the player's tick).

#include "animation/keyframe/clip_event.h"
#include "services/script_runtime/script_call.h"

class ClipPlayback;
class EntityComponent;
class ScriptComponent;

inline constexpr int kClipEventLineRefused = 105;

// target: the component that advances the playback (the clip player). False when its entity is
// missing or not active; nothing is sent then.
bool DispatchClipEvent(ClipEvent& event, ClipPlayback* playback, EntityComponent* target);

void InvokeEventMethod(ClipEvent& event, ScriptComponent* component, ClipPlayback* playback);

// Adds the event's argument for the method's parameter to the prepared call; false when the
// parameter cannot be filled. An event object made on the way is handed back in eventObject (null
// otherwise), for the caller to cut loose from the event after the call.
bool MarshalEventArgument(ScriptMethod method, ScriptCall& call, ClipEvent& event, void** eventObject);
