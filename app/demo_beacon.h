#pragma once
// DemoBeacon: the component of the demo scene. It answers DemoPingMessage (an integer) through the
// message dispatch table and notes LayerOrTagChangedMessage, both registered by its post-init
// callback; it counts as awake while its EnableableComponent part has it added to its manager
// (enabled, on an active entity).
//
// Stored form (no version), after the EnableableComponent part, inside the class-top field in the
// schema and tolerant passes: channel, a 32-bit integer; glow, a float the demo clips animate.

#include <cstdint>

#include "core/entities/enableable_component.h"
#include "core/messages/message_kind.h"
#include "core/objects/class_registration.h"

// The demo's own message: "are you there?", payload {kMessageParameterInt, a number, 0}.
extern MessageKind DemoPingMessage;

class DemoBeacon : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(DemoBeacon, EnableableComponent, 201)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    DemoBeacon(MemCategory category, int32_t creationMode) : EnableableComponent(category, creationMode) {}

    void AddToManager() override { ++wakeCount; }
    void RemoveFromManager() override {}

    int32_t channel = 0;
    float glow = 0.0f;
    // Run-time state, not stored.
    int32_t wakeCount = 0;
    int32_t lastPing = 0; // the number of the last ping answered, 0 for none
    int32_t layerOrTagChanges = 0;

private:
    template <class Pass> void VisitBinary(Pass& pass);
};
