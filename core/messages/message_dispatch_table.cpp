/*
 * Numbers the message kinds and finds the handler for a message from the receiver's class and the
 * message id. Initialize must run first, because handlers are stored by id; RegisterHandler and
 * SetDefaultHandler then fill registration_, and Build turns that into the final class tables and
 * a support matrix. A send checks the matrix, fetches the class table and lets Dispatch call the
 * class's handler or its default handler. Build empties registration_, so registrations have to be
 * complete before it runs.
 */
#include "core/messages/message_dispatch_table.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"

namespace {

// The EntityComponent TypeId: handlers are registered for component classes and for classes
// numbered below the largest component TypeId.
constexpr TypeId kEntityComponentTypeId = 2;

// Orders by text, not by pointer, so two kinds whose equal names lie at different addresses meet
// in one map entry. The byte order of the names also decides the ids.
struct NameLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

using KindMap = std::map<const char*, MessageKind*, NameLess>;

struct NumberingState {
    KindMap* numbered;
};

void CollectNumberedKind(MessageKind& kind, void* user) {
    KindMap& numbered = *static_cast<NumberingState*>(user)->numbered;
    if ((kind.Flags() & kMessageKindUnnumbered) != 0) {
        return;
    }
    // When the name is already present, emplace changes nothing and inserted.first points at the
    // earlier kind.
    auto inserted = numbered.emplace(kind.Name(), &kind);
    if (inserted.second) {
        return;
    }
    // The first kind of a name stays; a namesake that disagrees with it is reported.
    const MessageKind& first = *inserted.first->second;
    char text[256];
    // The three checks are independent, so one namesake can cause up to three reports. It is not
    // rejected: it later receives the shared id, but the records keep the first kind's values.
    if (kind.ParameterType() != first.ParameterType()) {
        FormatBoundedArgs(text, sizeof(text),
                          "Message '%s' is registered twice with parameter types %d and %d", kind.Name(),
                          first.ParameterType(), kind.ParameterType());
        LogMessageForObject(text, 0, kMessageKindSourceName, kMessageLineDuplicateParameterType,
                            kLogModeError, 0);
    }
    if (kind.Attribute() != first.Attribute()) {
        FormatBoundedArgs(text, sizeof(text), "Message '%s' is registered twice with attributes %u and %u",
                          kind.Name(), first.Attribute(), kind.Attribute());
        LogMessageForObject(text, 0, kMessageKindSourceName, kMessageLineDuplicateAttribute, kLogModeError,
                            0);
    }
    if (kind.Flags() != first.Flags()) {
        FormatBoundedArgs(text, sizeof(text), "Message '%s' is registered twice with flags %u and %u",
                          kind.Name(), first.Flags(), kind.Flags());
        LogMessageForObject(text, 0, kMessageKindSourceName, kMessageLineDuplicateFlags, kLogModeError, 0);
    }
}

struct IdAssignment {
    const MessageDispatchTable* table;
};

// The lookup goes by name, so namesakes share one id. A kind flagged as unnumbered gets -1 unless
// a numbered kind has the same name.
void AssignKindId(MessageKind& kind, void* user) {
    const MessageDispatchTable& table = *static_cast<IdAssignment*>(user)->table;
    kind.SetId(table.FindMessageId(kind.Name()));
}

// Grows the two parallel arrays and never shrinks them, so existing entries survive. New slots
// hold a null handler and parameter type 0, which Build reads as no handler and no type demand.
void GrowTo(ClassHandlerTable& table, size_t length) {
    if (table.handlers.size() < length) {
        table.handlers.resize(length, nullptr);
    }
    if (table.parameterTypes.size() < length) {
        table.parameterTypes.resize(length, 0);
    }
}

} // namespace

// Built on the first call, so it does not depend on the order in which global objects are
// constructed.
MessageDispatchTable& MessageDispatchTable::Global() {
    static MessageDispatchTable table;
    return table;
}

void MessageDispatchTable::Initialize() {
    KindMap numbered;
    NumberingState state{&numbered};
    ForEachMessageKind(&CollectNumberedKind, &state);

    records_.clear();
    nameToId_.clear();
    records_.reserve(numbered.size());
    int32_t counter = 0;
    // The map is walked in name order, so with only AssetDestroyed, ClipChanged and
    // AssetDataChanged the ids would be 1, 2 and 0. Each id is also the index into records_, which
    // the lookups below rely on. Adding a kind can shift the ids of others.
    for (const auto& entry : numbered) {
        const MessageKind& kind = *entry.second;
        nameToId_.emplace(CoreString(kind.Name()), counter);
        records_.push_back(
            MessageKindRecord{kind.Name(), kind.Attribute(), counter, kind.ParameterType(), kind.Flags()});
        ++counter;
    }

    IdAssignment assignment{this};
    // A second pass over all the kinds is needed because the map holds only the first kind of each
    // name.
    ForEachMessageKind(&AssignKindId, &assignment);
}

// The result is computed once and kept, so component classes must be in the class registry before
// the first call. With no component classes it stays -1, and every registration is then refused.
TypeId MessageDispatchTable::MaxComponentTypeId() {
    if (!maxComponentTypeIdKnown_) {
        std::vector<TypeId> components;
        CollectDerivedTypeIds(kEntityComponentTypeId, &components, false);
        maxComponentTypeId_ = -1;
        for (TypeId typeId : components) {
            if (typeId > maxComponentTypeId_) {
                maxComponentTypeId_ = typeId;
            }
        }
        maxComponentTypeIdKnown_ = true;
    }
    return maxComponentTypeId_;
}

ClassHandlerTable* MessageDispatchTable::RegistrationEntry(TypeId typeId, const char* what) {
    const TypeId maxTypeId = MaxComponentTypeId();
    if (typeId < 0 || typeId > maxTypeId) {
        char text[256];
        FormatBoundedArgs(text, sizeof(text),
                          "Refusing the %s of class %d: message handlers are kept for TypeIds 0 to %d only",
                          what, typeId, maxTypeId);
        LogMessage(text, 0, kMessageDispatchSourceName, kMessageLineRefusedRegistration, kLogModeError, 0, 0);
        return nullptr;
    }
    // The vector gets its full length at once: a largest TypeId of 40 gives 41 entries. Later
    // registrations therefore do not move it, and the returned pointer holds until Build.
    const size_t needed = static_cast<size_t>(maxTypeId) + 1;
    if (registration_.size() < needed) {
        registration_.resize(needed);
    }
    return &registration_[static_cast<size_t>(typeId)];
}

// Returns the message id, or -1 when the kind has no id or the class is out of range. A second
// registration for the same class and message replaces the first.
int32_t MessageDispatchTable::RegisterHandler(TypeId typeId, const MessageKind& kind, MessageHandler handler,
                                              TypeId parameterType) {
    const int32_t id = kind.Id();
    if (id < 0) {
        char text[256];
        FormatBoundedArgs(text, sizeof(text),
                          "Refusing a handler of class %d for message '%s', which has no id", typeId,
                          kind.Name());
        LogMessage(text, 0, kMessageDispatchSourceName, kMessageLineRefusedRegistration, kLogModeError, 0, 0);
        return -1;
    }
    ClassHandlerTable* table = RegistrationEntry(typeId, "message handler");
    if (table == nullptr) {
        return -1;
    }
    // Id 5 on an empty table makes six slots, of which 0 to 4 stay without a handler.
    GrowTo(*table, static_cast<size_t>(id) + 1);
    table->handlers[static_cast<size_t>(id)] = handler;
    table->parameterTypes[static_cast<size_t>(id)] = parameterType;
    return id;
}

bool MessageDispatchTable::SetDefaultHandler(TypeId typeId, MessageHandler handler,
                                             MessagePredicate predicate) {
    ClassHandlerTable* table = RegistrationEntry(typeId, "default message handler");
    if (table == nullptr) {
        return false;
    }
    table->defaultHandler = handler;
    table->defaultPredicate = predicate;
    return true;
}

void MessageDispatchTable::Build() {
    // 1. Inheritance: every class takes the handlers it lacks from its bases, nearest first.
    std::vector<TypeId> classes;
    CollectDerivedTypeIds(0, &classes, false);
    // Starting at -1 makes the length 0 when there are no classes.
    TypeId largest = -1;
    for (TypeId typeId : classes) {
        if (typeId > largest) {
            largest = typeId;
        }
    }
    // Classes that registered nothing need an entry too, since they may inherit handlers.
    registration_.resize(static_cast<size_t>(largest + 1));
    for (TypeId j : classes) {
        ClassHandlerTable& derived = registration_[static_cast<size_t>(j)];
        // The walk ends at TypeId 0, so handlers registered for class 0 are not inherited. The
        // order of the outer loop does not matter: a base that was filled earlier holds just what
        // the walk would have found further up.
        for (TypeId base = GetBaseTypeId(j); base > 0 && base < static_cast<TypeId>(registration_.size());
             base = GetBaseTypeId(base)) {
            const ClassHandlerTable& from = registration_[static_cast<size_t>(base)];
            GrowTo(derived, from.handlers.size());
            for (size_t m = 0; m < from.handlers.size(); ++m) {
                if (derived.handlers[m] == nullptr && from.handlers[m] != nullptr) {
                    derived.handlers[m] = from.handlers[m];
                    // The parameter type travels with its handler so that the type check below
                    // also covers inherited handlers.
                    derived.parameterTypes[m] = from.parameterTypes[m];
                }
            }
            // Handler and predicate are taken as a pair from the same base; a class with its own
            // default handler keeps its own predicate, even a null one.
            if (derived.defaultHandler == nullptr && from.defaultHandler != nullptr) {
                derived.defaultHandler = from.defaultHandler;
                derived.defaultPredicate = from.defaultPredicate;
            }
        }
    }

    // 2. Support matrix.
    classTables_ = registration_;
    classCount_ = static_cast<int32_t>(classTables_.size());
    messageCount_ = static_cast<int32_t>(records_.size());
    supportMatrix_.Resize(0, false);
    supportMatrix_.Resize(static_cast<uint32_t>(classCount_) * static_cast<uint32_t>(messageCount_), false);
    for (int32_t i = 0; i < classCount_; ++i) {
        const ClassHandlerTable& table = classTables_[static_cast<size_t>(i)];
        for (int32_t m = 0; m < messageCount_; ++m) {
            const MessageKindRecord& kind = records_[static_cast<size_t>(m)];
            // A table reaches only as far as the highest id registered for the class or its bases,
            // so it can be shorter than the message list.
            const bool inTable = static_cast<size_t>(m) < table.handlers.size();
            const bool hasHandler = inTable && table.handlers[static_cast<size_t>(m)] != nullptr;
            const bool byDefault =
                table.defaultHandler != nullptr && (kind.flags & kMessageKindDefaultHandlerMayTake) != 0;
            if (!hasHandler && !byDefault) {
                continue;
            }
            // Type 0 means the handler accepts whatever the message carries. A handler registered
            // for type 2 on a message that carries 100000 is reported, and its bit stays clear, so
            // SendMessageToObject returns 0 for that class.
            const TypeId expected = inTable ? table.parameterTypes[static_cast<size_t>(m)] : 0;
            if (expected != 0 && expected != kind.parameterType) {
                char text[256];
                FormatBoundedArgs(
                    text, sizeof(text),
                    "Message '%s' is not delivered to class %d: its handler takes parameter type %d "
                    "but the message carries %d",
                    kind.name, i, expected, kind.parameterType);
                LogMessage(text, 0, kMessageDispatchSourceName, kMessageLineParameterTypeMismatch,
                           kLogModeError, 0, 0);
                continue;
            }
            // The bits of one message lie together, one per class: with 10 classes, class 3 and
            // message 2 use bit 3 + 2 * 10 = 23. Readers of the matrix must use the same layout.
            supportMatrix_.Set(static_cast<uint32_t>(i) +
                               static_cast<uint32_t>(m) * static_cast<uint32_t>(classCount_));
        }
    }

    // 3. The registration table has served its purpose.
    registration_.clear();
}

// The class's own handler wins over the default one. Neither the parameter type nor the
// default-handler flag is checked here, so callers consult the support matrix first.
int32_t MessageDispatchTable::Dispatch(const ClassHandlerTable& table, BaseObject* receiver, int32_t id,
                                       MessageData* data) {
    if (id >= 0 && static_cast<size_t>(id) < table.handlers.size() &&
        table.handlers[static_cast<size_t>(id)]) {
        return table.handlers[static_cast<size_t>(id)](receiver, id, data);
    }
    if (table.defaultHandler != nullptr) {
        return table.defaultHandler(receiver, id, data);
    }
    return 0;
}

// Asks about one particular receiver: a registered handler is enough for yes, while a default
// handler leaves the answer to its predicate.
bool MessageDispatchTable::CanHandle(const ClassHandlerTable& table, BaseObject* receiver,
                                     const MessageKindRecord& kind) {
    const int32_t id = kind.id;
    if (id >= 0 && static_cast<size_t>(id) < table.handlers.size() &&
        table.handlers[static_cast<size_t>(id)]) {
        return true;
    }
    if (table.defaultHandler != nullptr && (kind.flags & kMessageKindDefaultHandlerMayTake) != 0) {
        // Without a predicate there is nothing to ask, and the answer is no.
        if (table.defaultPredicate == nullptr) {
            return false;
        }
        // The predicate sees an empty payload, so it can judge only by receiver and id.
        MessageData empty;
        return table.defaultPredicate(receiver, id, &empty);
    }
    return false;
}

bool MessageDispatchTable::CanHandle(BaseObject* receiver, TypeId typeId, int32_t messageIndex) const {
    const ClassHandlerTable* table = GetClassTable(typeId);
    if (table == nullptr || messageIndex < 0 || messageIndex >= messageCount_) {
        return false;
    }
    return CanHandle(*table, receiver, records_[static_cast<size_t>(messageIndex)]);
}

// Null for a TypeId outside the built tables. The pointer refers into classTables_, which Build
// replaces.
const ClassHandlerTable* MessageDispatchTable::GetClassTable(TypeId typeId) const {
    if (typeId < 0 || typeId >= classCount_) {
        return nullptr;
    }
    return &classTables_[static_cast<size_t>(typeId)];
}

int32_t MessageDispatchTable::FindMessageId(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    auto found = nameToId_.find(CoreString(name));
    return found != nameToId_.end() ? found->second : -1;
}

const char* MessageDispatchTable::GetMessageName(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= records_.size()) {
        return nullptr;
    }
    return records_[static_cast<size_t>(id)].name;
}

TypeId MessageDispatchTable::GetMessageParameterType(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= records_.size()) {
        return 0;
    }
    return records_[static_cast<size_t>(id)].parameterType;
}

// An unknown id yields a record with a null name and id -1, so callers can tell it from a real
// one.
MessageKindRecord MessageDispatchTable::GetMessageRecord(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= records_.size()) {
        return MessageKindRecord{nullptr, 0, -1, 0, 0};
    }
    return records_[static_cast<size_t>(id)];
}

// Compares for equality only; a base or derived class of the parameter type does not match.
bool MessageDispatchTable::MessageHasParameterType(int32_t id, const TypeId* typeId) const {
    if (typeId == nullptr || id < 0 || static_cast<size_t>(id) >= records_.size()) {
        return false;
    }
    return records_[static_cast<size_t>(id)].parameterType == *typeId;
}

// A result of 0 is ambiguous: the receiver was null, its class does not support the message, or
// the handler itself returned 0.
int32_t SendMessageToObject(BaseObject* receiver, const MessageKind& kind, MessageData* data) {
    if (receiver == nullptr) {
        return 0;
    }
    MessageDispatchTable& table = MessageDispatchTable::Global();
    const TypeId typeId = receiver->GetTypeId();
    // This test applies what Build decided about parameter types and default handlers, which
    // Dispatch does not repeat.
    if (!table.Supports(typeId, kind.Id())) {
        return 0;
    }
    return MessageDispatchTable::Dispatch(*table.GetClassTable(typeId), receiver, kind.Id(), data);
}
