/*
 * Defines the engine's message kinds as global objects that differ in name and in the payload type
 * they declare. The dispatch table numbers kinds in name order and merges namesakes, so each name
 * must stay unique, while the order of these definitions has no effect on the ids.
 */
#include "core/messages/engine_messages.h"

#include "core/messages/message_data.h"

MessageKind ComponentAddedMessage("ComponentAdded", kMessageKindNoFlags, kMessageParameterComponent, 0);
MessageKind LayerOrTagChangedMessage("LayerOrTagChanged", kMessageKindNoFlags, kMessageParameterNone, 0);
MessageKind ClipChangedMessage("ClipChanged", kMessageKindNoFlags, kMessageParameterNone, 0);
MessageKind AssetDataChangedMessage("AssetDataChanged", kMessageKindNoFlags, kMessageParameterNone, 0);
MessageKind AssetDestroyedMessage("AssetDestroyed", kMessageKindNoFlags, kMessageParameterNone, 0);
MessageKind ForwardedIntMessage("ForwardedInt", kMessageKindNoFlags, kMessageParameterInt, 0);
MessageKind IkPassMessage("IkPass", kMessageKindNoFlags, kMessageParameterInt, 0);
MessageKind RootMotionMessage("RootMotion", kMessageKindNoFlags, kMessageParameterRootMotion, 0);
MessageKind RootMotionScriptMessage("RootMotionScript", kMessageKindNoFlags, kMessageParameterNone, 0);
