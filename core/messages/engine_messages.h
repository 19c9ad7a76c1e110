#pragma once
// The message kinds that the engine's own classes send to each other. Each is a static
// MessageKind that registers itself before start-up numbers the kinds.

#include "core/messages/message_kind.h"

// A component was added to an entity; sent to every component of the entity. Payload
// {kMessageParameterComponent, the new component, 0}.
extern MessageKind ComponentAddedMessage;
// The entity's layer or tag changed; empty payload.
extern MessageKind LayerOrTagChangedMessage;
// A keyframe clip was edited or loaded; sent to its dependents; empty payload.
extern MessageKind ClipChangedMessage;
// An asset's data changed (or the asset is going away); sent to its users; empty payload.
extern MessageKind AssetDataChangedMessage;
// An asset is being destroyed; sent to its dependents or users; empty payload.
extern MessageKind AssetDestroyedMessage;
// An integer handed on to an animation-state component. Payload {kMessageParameterInt, value, 0}.
extern MessageKind ForwardedIntMessage;
// An IK pass of one animation layer is about to run. Payload {kMessageParameterInt, layer index, 0}.
extern MessageKind IkPassMessage;
// Root motion for the entity's root transform. Payload {kMessageParameterRootMotion, record, 0}; a
// receiver that takes over the move marks the record handled.
extern MessageKind RootMotionMessage;
// Root motion left to the entity's scripts; zeroed payload.
extern MessageKind RootMotionScriptMessage;
