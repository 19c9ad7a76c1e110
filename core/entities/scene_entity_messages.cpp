// SceneEntity messages: sends to the components by their recorded class.

#include "core/entities/scene_entity.h"
#include "core/entities/scene_entity_shared.h"
#include "core/messages/message_dispatch_table.h"

namespace {

// Calls take(component, classTable) for each component, in order, whose recorded class supports
// the message and that is there, until take answers true; the answer is whether one did. The list
// is indexed afresh on every step: handlers may change it. A component whose object is not of its
// recorded class (a record the load-time repair has not corrected yet) receives nothing: the
// handlers of that class would take it for one of theirs.
template <class Take>
bool ForEachComponentTaking(const ComponentList& components, const MessageDispatchTable& table, int32_t id,
                            Take take) {
    for (uint32_t i = 0; i < components.size(); ++i) {
        const TypeId typeId = components[i].typeId;
        if (!table.Supports(typeId, id))
            continue;
        BaseObject* component = ResolveComponentEntry(components, i);
        const ClassHandlerTable* classTable = table.GetClassTable(typeId);
        if (component == nullptr || classTable == nullptr || !IsDerivedFrom(component->GetTypeId(), typeId))
            continue; // a component that is gone receives nothing
        if (take(component, *classTable))
            return true;
    }
    return false;
}

} // namespace

void SceneEntity::SendMessageToComponents(const MessageKind& kind, MessageData& data) {
    CallScope scope(*this);
    const int32_t id = kind.Id();
    ForEachComponentTaking(components_, MessageDispatchTable::Global(), id,
                           [&](BaseObject* component, const ClassHandlerTable& classTable) {
                               MessageDispatchTable::Dispatch(classTable, component, id, &data);
                               return false;
                           });
}

bool SceneEntity::CanAnyComponentHandle(const MessageKind& kind) const {
    const MessageDispatchTable& table = MessageDispatchTable::Global();
    const int32_t id = kind.Id();
    const MessageKindRecord record = table.GetMessageRecord(id);
    return ForEachComponentTaking(components_, table, id,
                                  [&](BaseObject* component, const ClassHandlerTable& classTable) {
                                      return MessageDispatchTable::CanHandle(classTable, component, record);
                                  });
}
