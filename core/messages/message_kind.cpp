/*
 * Keeps one process-wide list of message kinds: constructors append to it, destructors remove
 * themselves, and ForEachMessageKind walks it in registration order. The first kind constructed
 * allocates the list.
 */
#include "core/messages/message_kind.h"

#include <list>

#include "core/memory/category_stl_allocator.h"

namespace {

using MessageKindList = std::list<MessageKind*, CategoryStlAllocator<MessageKind*>>;

// Constant-initialised, so kinds constructed before any other static object still find it.
MessageKindList* gMessageKinds = nullptr;

} // namespace

MessageKind::MessageKind(const char* name, uint32_t flags, TypeId parameterType, uint32_t attribute)
    : name_(name), attribute_(attribute), id_(-1), parameterType_(parameterType), flags_(flags) {
    if (gMessageKinds == nullptr) {
        gMessageKinds =
            new MessageKindList(CategoryStlAllocator<MessageKind*>(kMemCategoryClassAndMessageTables));
    }
    gMessageKinds->push_back(this);
}

MessageKind::~MessageKind() {
    // Null once FreeMessageKindList has run: StopObjectRuntime frees the list, while static kinds
    // are destructed later, at program exit, and must then skip it.
    if (gMessageKinds != nullptr) {
        gMessageKinds->remove(this);
    }
}

void ForEachMessageKind(void (*visit)(MessageKind& kind, void* user), void* user) {
    if (gMessageKinds == nullptr) {
        return;
    }
    for (MessageKind* kind : *gMessageKinds) {
        visit(*kind, user);
    }
}

void FreeMessageKindList() {
    delete gMessageKinds;
    gMessageKinds = nullptr;
}
