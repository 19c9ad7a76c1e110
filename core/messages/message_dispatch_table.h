#pragma once
// MessageDispatchTable: per-class message handlers and the class-by-message support matrix.
//
// Start-up order: kinds register during static initialisation; Initialize numbers them; the
// classes' post-init callbacks register handlers (RegisterHandler, SetDefaultHandler); Build
// passes handlers down the class tree (the nearest base wins), builds the support matrix and
// empties the registration table. Handlers registered after Build are not seen. A send tests one
// support bit and skips the receiver when it is clear. Main thread only; nothing here locks.

#include <cstdint>
#include <map>

#include "core/memory/category_stl_allocator.h"
#include "core/messages/message_data.h"
#include "core/messages/message_kind.h"
#include "core/objects/bit_vector.h"
#include "core/objects/object_id.h"

class BaseObject;

using MessageHandler = int32_t (*)(BaseObject* receiver, int32_t messageId, MessageData* data);
using MessagePredicate = bool (*)(BaseObject* receiver, int32_t messageId, MessageData* data);

// The handlers of one class, indexed by message id.
struct ClassHandlerTable {
    CoreVector<MessageHandler> handlers;
    CoreVector<TypeId> parameterTypes; // the type each handler expects; 0 = any
    MessageHandler defaultHandler = nullptr;
    MessagePredicate defaultPredicate = nullptr;
};

// A numbered kind as the table keeps it.
struct MessageKindRecord {
    const char* name;
    uint32_t attribute;
    int32_t id;
    TypeId parameterType;
    uint32_t flags;
};

// Source names and lines of the table's reports.
inline constexpr const char* kMessageKindSourceName = "message_kind.h";
inline constexpr const char* kMessageDispatchSourceName = "message_dispatch_table.cpp";
inline constexpr int kMessageLineDuplicateParameterType = 55;
inline constexpr int kMessageLineDuplicateAttribute = 63;
inline constexpr int kMessageLineDuplicateFlags = 70;
inline constexpr int kMessageLineParameterTypeMismatch = 153;
inline constexpr int kMessageLineRefusedRegistration = 112;

class MessageDispatchTable {
public:
    // The process-wide table.
    static MessageDispatchTable& Global();

    MessageDispatchTable() = default;
    MessageDispatchTable(const MessageDispatchTable&) = delete;
    MessageDispatchTable& operator=(const MessageDispatchTable&) = delete;

    // Numbers the registered kinds in byte-wise name order and reports namesakes that disagree.
    void Initialize();

    // Stores the handler of a class for a kind; answers the kind's id. A TypeId outside
    // 0..MaxComponentTypeId or a kind without an id is refused with a report (answer -1).
    int32_t RegisterHandler(TypeId typeId, const MessageKind& kind, MessageHandler handler,
                            TypeId parameterType);
    // Stores the class's default handler and its predicate; false when the TypeId is refused.
    bool SetDefaultHandler(TypeId typeId, MessageHandler handler, MessagePredicate predicate);

    // Inheritance, the support matrix, then the registration table is emptied.
    void Build();

    // Calls the handler at id, else the default handler; 0 when the class has neither. Callers
    // test the support bit first.
    static int32_t Dispatch(const ClassHandlerTable& table, BaseObject* receiver, int32_t id,
                            MessageData* data);
    // Whether the class table would take the kind for this receiver (the default handler's
    // predicate is asked with an all-zero payload).
    static bool CanHandle(const ClassHandlerTable& table, BaseObject* receiver,
                          const MessageKindRecord& kind);
    bool CanHandle(BaseObject* receiver, TypeId typeId, int32_t messageIndex) const;

    // The support bit of a class and a message id (false outside the matrix).
    bool Supports(TypeId typeId, int32_t id) const {
        if (typeId < 0 || id < 0 || typeId >= classCount_ || id >= messageCount_) {
            return false;
        }
        return supportMatrix_.Test(static_cast<uint32_t>(typeId) +
                                   static_cast<uint32_t>(id) * static_cast<uint32_t>(classCount_));
    }
    // The built table of a class, or null outside it.
    const ClassHandlerTable* GetClassTable(TypeId typeId) const;

    int32_t ClassCount() const { return classCount_; }
    int32_t MessageCount() const { return messageCount_; }
    // -1 for a name that was not numbered.
    int32_t FindMessageId(const char* name) const;
    // Null and 0 for an id outside the records.
    const char* GetMessageName(int32_t id) const;
    TypeId GetMessageParameterType(int32_t id) const;
    // A copy of the record; an id outside the records gives {null, 0, -1, 0, 0}.
    MessageKindRecord GetMessageRecord(int32_t id) const;
    bool MessageHasParameterType(int32_t id, const TypeId* typeId) const;

    // The largest TypeId deriving from EntityComponent, computed on first use and kept.
    TypeId MaxComponentTypeId();

private:
    // The class's registration table entry, or null (with a report) when the TypeId is refused.
    ClassHandlerTable* RegistrationEntry(TypeId typeId, const char* what);

    CoreVector<ClassHandlerTable> registration_;
    CoreVector<ClassHandlerTable> classTables_;
    CoreVector<MessageKindRecord> records_;
    std::map<CoreString, int32_t, std::less<CoreString>,
             CategoryStlAllocator<std::pair<const CoreString, int32_t>>>
        nameToId_;
    BitVector supportMatrix_;
    int32_t classCount_ = 0;
    int32_t messageCount_ = 0;
    TypeId maxComponentTypeId_ = 0;
    bool maxComponentTypeIdKnown_ = false;
};

// Dispatches to the receiver when its class supports the kind; otherwise does nothing and answers 0.
int32_t SendMessageToObject(BaseObject* receiver, const MessageKind& kind, MessageData* data);
