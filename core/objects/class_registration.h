#pragma once
// The per-class registration members, written once for every registered class:
//
//   // my_component.h
//   class MyComponent : public EnableableComponent {
//       LODESTAR_DECLARE_CLASS(MyComponent, EnableableComponent, 120)
//   public:
//       MyComponent(MemCategory category, int32_t creationMode);
//       ...
//   };
//
//   // my_component.cpp
//   LODESTAR_IMPLEMENT_CLASS(MyComponent, "MyComponent", kClassConcrete, &MyComponentPostInit, nullptr)
//
// and one line in the built-in class list: `MyComponent::InitMyComponentClass,`.
//
// The declaration gives the class its TypeId constant and getters, its factory, its register
// function (Register<Name>Class, which registers the base first when needed) and its init hook
// (Init<Name>Class, which records the callbacks by TypeId). Concrete classes are constructed with
// (memory category, creation mode). The factory's allocation is tagged with the file and line of
// the implementation macro, or with the site given to LODESTAR_IMPLEMENT_CLASS_AT.

#include <cstdint>
#include <new>

#include "core/memory/mem_category.h"
#include "core/memory/memory_system.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_id.h"
#include "services/strings/path_base_name.h"

class BaseObject;

// The empty post-init or clean-up callback of classes that claim the slot without work in it.
inline void DoNothing() {}

enum ClassKind : int32_t { kClassConcrete = 0, kClassAbstract = 1 };

template <class T, ClassKind Kind> struct ClassFactoryOf {
    static BaseObject* Create(MemCategory category, int32_t creationMode, const char* file, int line) {
        // Classes holding SSE values need their own alignment, not the allocator's default of 4.
        constexpr uint32_t kAlignment = alignof(T) > 4 ? static_cast<uint32_t>(alignof(T)) : 4u;
        void* memory = MemorySystem::Allocate(sizeof(T), kAlignment, category, 0, file, line);
        if (memory == nullptr)
            return nullptr;
        return new (memory) T(category, creationMode);
    }
};

// Abstract classes have a factory that gives nothing.
template <class T> struct ClassFactoryOf<T, kClassAbstract> {
    static BaseObject* Create(MemCategory, int32_t, const char*, int) { return nullptr; }
};

// Registers T's base chain when needed, then T itself.
template <class T, ClassKind Kind> void RegisterClassAfterBase(const char* name) {
    using Base = typename T::Super;
    if (IsClassRegistered(Base::kTypeId) == nullptr)
        Base::RegisterClassChain();
    RegisterClass(T::kTypeId, Base::kTypeId, name, static_cast<int32_t>(sizeof(T)), &T::Factory,
                  Kind == kClassAbstract);
}

#define LODESTAR_DECLARE_CLASS(Type, BaseClass, typeIdValue)                                                 \
public:                                                                                                      \
    using Super = BaseClass;                                                                                 \
    static constexpr TypeId kTypeId = typeIdValue;                                                           \
    static TypeId StaticTypeId() {                                                                           \
        return kTypeId;                                                                                      \
    }                                                                                                        \
    static const char* StaticClassName();                                                                    \
    static const char* StaticTypeName();                                                                     \
    static BaseObject* Factory(MemCategory category, int32_t creationMode);                                  \
    static void Register##Type##Class();                                                                     \
    static void RegisterClassChain() {                                                                       \
        Register##Type##Class();                                                                             \
    }                                                                                                        \
    static TypeId Init##Type##Class();                                                                       \
    TypeId GetTypeId() const override {                                                                      \
        return kTypeId;                                                                                      \
    }

// name: the registered class name, also the type name of the class-top field of its serialized
// form. postInit and cleanup: the class's callbacks or nullptr.
#define LODESTAR_IMPLEMENT_CLASS(Type, name, kind, postInit, cleanup)                                        \
    LODESTAR_IMPLEMENT_CLASS_AT(Type, name, kind, postInit, cleanup, PathBaseName(__FILE__), __LINE__)

// The same with the allocation site (file name and line) that the class's factory tags its
// allocations with.
#define LODESTAR_IMPLEMENT_CLASS_AT(Type, name, kind, postInit, cleanup, siteFile, siteLine)                 \
    const char* Type::StaticClassName() {                                                                    \
        return name;                                                                                         \
    }                                                                                                        \
    const char* Type::StaticTypeName() {                                                                     \
        return name;                                                                                         \
    }                                                                                                        \
    BaseObject* Type::Factory(MemCategory category, int32_t creationMode) {                                  \
        return ClassFactoryOf<Type, kind>::Create(category, creationMode, siteFile, siteLine);               \
    }                                                                                                        \
    void Type::Register##Type##Class() {                                                                     \
        RegisterClassAfterBase<Type, kind>(name);                                                            \
    }                                                                                                        \
    TypeId Type::Init##Type##Class() {                                                                       \
        RegisterClassCallbacks(kTypeId, &Type::Register##Type##Class, postInit, nullptr, cleanup);           \
        return kTypeId;                                                                                      \
    }

// The six VisitFields members of a class with serialized fields; each calls its base's first.
#define LODESTAR_DECLARE_VISIT_FIELDS()                                                                      \
    void VisitFields(SchemaPass& pass) override;                                                             \
    void VisitFields(NativeReadPass& pass) override;                                                         \
    void VisitFields(SwappedReadPass& pass) override;                                                        \
    void VisitFields(NativeWritePass& pass) override;                                                        \
    void VisitFields(TolerantReadPass& pass) override;                                                       \
    void VisitFields(ReferenceRemapPass& pass) override;
