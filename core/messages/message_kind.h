#pragma once
// MessageKind: one static object per named message. Each registers itself in the process-wide
// kind list while static objects are constructed; MessageDispatchTable::Initialize later numbers
// the kinds in byte-wise name order, and kinds that share a name share the number.
//
//   // in one .cpp file:
//   MessageKind kSomethingHappenedMessage("SomethingHappened", kMessageKindNoFlags, kMessageParameterInt, 0);

#include <cstdint>

#include "core/objects/object_id.h"

enum MessageKindFlags : uint32_t {
    kMessageKindNoFlags = 0,
    kMessageKindDefaultHandlerMayTake = 1u << 0, // a class's default handler may take the kind
    kMessageKindUnnumbered = 1u << 1,            // left out of the numbering
};

class MessageKind {
public:
    // Sets the id to -1 and appends the kind to the kind list.
    MessageKind(const char* name, uint32_t flags, TypeId parameterType, uint32_t attribute);
    // A kind that goes away (for instance one made for a test) leaves the list.
    ~MessageKind();
    MessageKind(const MessageKind&) = delete;
    MessageKind& operator=(const MessageKind&) = delete;

    const char* Name() const { return name_; }
    uint32_t Attribute() const { return attribute_; }
    // -1 until numbered, and for an unnumbered kind without a numbered namesake.
    int32_t Id() const { return id_; }
    TypeId ParameterType() const { return parameterType_; }
    uint32_t Flags() const { return flags_; }

    void SetId(int32_t id) { id_ = id; }

private:
    const char* name_;
    uint32_t attribute_;
    int32_t id_;
    TypeId parameterType_;
    uint32_t flags_;
};

// Calls visit for every registered kind in registration order.
void ForEachMessageKind(void (*visit)(MessageKind& kind, void* user), void* user);
// Frees the kind list at shutdown; the kinds themselves are static objects.
void FreeMessageKindList();
