/*
 * Gives the beacon its message handlers and its serialization. The post-init callback enters two
 * handlers in the global dispatch table under the beacon's type id, and dispatch then reaches them
 * with a plain object pointer that they cast back. Serialization visits the enableable-component
 * part first and then channel and glow, unnamed in the binary passes and named in the schema and
 * tolerant ones.
 */
#include "app/demo_beacon.h"

#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/serialization/field_visitors.h"

MessageKind DemoPingMessage("DemoPing", kMessageKindNoFlags, kMessageParameterInt, 0);

namespace {

constexpr const char* kChannelName = "channel";
constexpr const char* kGlowName = "glow";

// A disabled beacon stays silent: it answers 0 and keeps no ping.
int32_t AnswerPing(BaseObject* receiver, int32_t /*messageId*/, MessageData* data) {
    // The cast is unchecked; it holds because the handler is registered under DemoBeacon's own
    // type id.
    DemoBeacon* beacon = static_cast<DemoBeacon*>(receiver);
    if (!beacon->GetEnabled())
        return 0;
    // Each answered ping overwrites the number before it, while the channel goes back to the
    // sender as the answer.
    beacon->lastPing = data->IntValue();
    return beacon->channel;
}

// Unlike a ping, this is counted whether or not the beacon is enabled.
int32_t NoteLayerOrTagChange(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    ++static_cast<DemoBeacon*>(receiver)->layerOrTagChanges;
    return 0;
}

// Runs after the message ids exist and before the dispatch table is built.
void RegisterDemoBeaconHandlers() {
    MessageDispatchTable& table = MessageDispatchTable::Global();
    // The parameter kind matches the one DemoPingMessage is declared with, and AnswerPing relies
    // on it when it reads the payload as an integer.
    table.RegisterHandler(DemoBeacon::kTypeId, DemoPingMessage, &AnswerPing, kMessageParameterInt);
    table.RegisterHandler(DemoBeacon::kTypeId, LayerOrTagChangedMessage, &NoteLayerOrTagChange,
                          kMessageParameterNone);
}

} // namespace

LODESTAR_IMPLEMENT_CLASS(DemoBeacon, "DemoBeacon", kClassConcrete, &RegisterDemoBeaconHandlers, nullptr)

template <class Pass> void DemoBeacon::VisitBinary(Pass& pass) {
    pass.Transfer(channel);
    pass.Transfer(glow);
}

void DemoBeacon::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, kChannelName, kTypeNameIntA, &channel, 4);
        VisitSchemaLeaf(pass, kGlowName, kTypeNameFloat, &glow, 4);
    });
}

void DemoBeacon::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitBinary(pass);
}

void DemoBeacon::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitBinary(pass);
}

void DemoBeacon::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitBinary(pass);
}

void DemoBeacon::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitIntFieldA(pass, kChannelName, channel);
        VisitFloatField(pass, kGlowName, glow);
    });
}

// The beacon's own fields hold no object references, so only the base part has anything to visit.
void DemoBeacon::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}
