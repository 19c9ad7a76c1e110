#pragma once
// MessageData: the three-word payload every message handler receives: the TypeId of the value it
// carries, the value word (an integer or an object's address) and an extra word. Senders without a
// value pass all zeros.

#include <cstdint>

#include "core/objects/object_id.h"

// Parameter TypeIds of message payloads. Values from 100000 up are not classes.
inline constexpr TypeId kMessageParameterNone = 0;
inline constexpr TypeId kMessageParameterComponent = 2; // the EntityComponent TypeId: value is a component
inline constexpr TypeId kMessageParameterInt = 100000;  // value is a 32-bit integer
inline constexpr TypeId kMessageParameterRootMotion = 100006; // value is the address of a root-motion record

struct MessageData {
    TypeId parameterType = kMessageParameterNone;
    uintptr_t value = 0;
    uintptr_t extra = 0;

    static MessageData FromInt(int32_t number) {
        MessageData data;
        data.parameterType = kMessageParameterInt;
        data.value = static_cast<uintptr_t>(static_cast<uint32_t>(number));
        return data;
    }
    static MessageData FromPointer(TypeId parameterType, const void* pointer) {
        MessageData data;
        data.parameterType = parameterType;
        data.value = reinterpret_cast<uintptr_t>(pointer);
        return data;
    }

    int32_t IntValue() const { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
    template <class T> T* PointerValue() const { return reinterpret_cast<T*>(value); }
};

static_assert(sizeof(void*) != 4 || sizeof(MessageData) == 12, "a message payload is three 32-bit words");
