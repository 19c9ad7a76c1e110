// The script run-time library: a small object model of types with named native methods and
// instance fields, objects, strings, boxed values, arrays and handles, with a current context and counted
// thread attachment. Every entry point of the binding list is exported; the reserved ones answer 0. Built
// with LODESTAR_SCRIPT_RUNTIME_IN_PROCESS the same entries are plain functions of the program instead, handed
// out by lsr_in_process_entries (for builds that cannot load the DLL).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/script_runtime/script_runtime_entry_names.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"

#ifdef LODESTAR_SCRIPT_RUNTIME_IN_PROCESS
// C linkage keeps each name unmangled, so the address of an entry can be put in a table under its
// listed name. Nothing is exported from the program in this build.
#define LSR_EXPORT extern "C"
#else
// C linkage matters here because a binder looks the entries up by their plain names, which C++
// mangling would change.
#define LSR_EXPORT extern "C" __declspec(dllexport)
#endif

namespace {

struct LsrMethod;
struct LsrType;

// One registered instance field. The owner is what lsr_object_field_address checks an object's
// type against. The offset is only a wish: a field whose range does not fit in the object's
// storage gets a separate block.
struct LsrField {
    LsrType* owner = nullptr;
    std::string name;
    std::string typeName;
    int32_t offset = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

// A type of the model, owned by Runtime::types until clean-up. The parent, element and method
// pointers do not own what they name. A non-null element is the test for an array type throughout.
struct LsrType {
    std::string nameSpace;
    std::string name;
    LsrType* parent = nullptr;
    // Bytes of storage that lsr_object_new gives an object of this type. It is taken as
    // registered, and a parent's size is not added to it.
    uint32_t instanceSize = 0;
    uint32_t flags = 0;
    bool valueType = false;
    uint32_t valueSize = 0;     // bytes of a value (value types) or of an element slot
    LsrType* element = nullptr; // array types only
    int32_t rank = 0;
    std::vector<LsrMethod*> methods;
    // Held by pointer so that a field's address, which callers keep as its handle, stays the same
    // while the list grows.
    std::vector<std::unique_ptr<LsrField>> fields;
};

// A native function with the signature it was registered under. Runtime::methods owns it, and the
// owner type lists it for lookup by name.
struct LsrMethod {
    LsrType* owner = nullptr;
    std::string name;
    ScriptNativeMethod function = nullptr;
    std::vector<LsrType*> parameters;
    // Together with codeSize, the address range that lsr_method_name_at_address searches. A size
    // of 0 keeps the method out of that search.
    uintptr_t codeStart = 0;
    uintptr_t codeSize = 0;
};

// An object starts with two header words; the word after them is the native pointer word. The
// engine's wrappers of its own objects read that word as their back pointer (ScriptWrapper), so
// these three members stay first and in this order.
struct LsrObject {
    LsrType* type = nullptr;
    void* monitor = nullptr; // the second header word; unused here
    void* native = nullptr;
    std::string text; // strings and exception messages
    // Arrays only. The length may move between 0 and the capacity, which is fixed when the array
    // is made, so the storage is not reallocated.
    uint32_t length = 0;
    uint32_t capacity = 0;
    std::vector<unsigned char> data; // instance storage, array elements or a boxed value
    // The blocks of fields that do not fit in the instance storage, made when first asked for.
    struct OutsideField {
        // The key of the block: the same field asked for again on this object finds the same
        // memory.
        const LsrField* field;
        std::unique_ptr<uint64_t[]> block; // 8-byte words, so any value type is aligned
    };
    std::vector<OutsideField> outside;
};

// The single context lives inside Runtime, and its address is the handle callers pass back.
// IsContext compares that address and does not read the contents.
struct LsrContext {
    int32_t options = 0;
    std::string root;
    int32_t extra = 0;
};

// A thread's attachment record. Depth counts attaches not yet matched by a detach. The permanent
// one belongs to Runtime::startThread, so detaching must not delete it.
struct LsrThread {
    int32_t depth = 0;
    bool permanent = false;
};

// One entry of the handle table. The generation goes up when the handle is freed, so copies of the
// old handle stop matching once the slot is reused.
struct HandleSlot {
    LsrObject* object = nullptr;
    uint32_t generation = 1;
    bool used = false;
};

// A handle is 32 bits: a one-based slot index in the low 20 and the generation in the high 12.
// Slot 5 at generation 3 gives 0x00300005.
constexpr uint32_t kHandleIndexBits = 20;
constexpr uint32_t kHandleIndexMask = (1u << kHandleIndexBits) - 1;
constexpr int32_t kMaxParameters = 16;
constexpr int32_t kMaxRank = 32;
// Limits the storage of one array, and also the size of one field in lsr_type_field_register.
constexpr uint32_t kMaxArrayBytes = 0x40000000u;

// The whole state of the run time. Types, methods and objects are held by unique_ptr so that the
// raw pointers handed out survive growth of the lists. Objects are not collected: they stay until
// ResetState, whether or not a handle names them.
struct Runtime {
    // Recursive because an entry may call another while holding it, as lsr_type_register does with
    // lsr_class_from_name. A plain mutex would deadlock there.
    std::recursive_mutex lock;
    bool started = false;
    LsrContext context;
    std::vector<std::string> arguments;
    std::vector<std::unique_ptr<LsrType>> types;
    std::vector<std::unique_ptr<LsrMethod>> methods;
    std::vector<std::unique_ptr<LsrObject>> objects;
    std::vector<HandleSlot> handles;
    // One-based indices of freed slots, the last freed being reused first.
    std::vector<uint32_t> freeHandles;
    LsrType* builtins[kScriptBuiltinKindCount] = {};
    std::unique_ptr<LsrThread> startThread;
    int coreLibrary = 0; // its address is the core library's handle
};

// Built on the first call, so entries can be called before lsr_runtime_init and find a state that
// is not started.
Runtime& State() {
    static Runtime runtime;
    return runtime;
}

// The calling thread's own record, null while it is not attached. Being thread-local, it is read
// without the lock.
thread_local LsrThread* tCurrentThread = nullptr;

using Lock = std::lock_guard<std::recursive_mutex>;

// Does no range check: callers pass a constant or a kind already checked. The result is null while
// the run time is not started.
LsrType* Builtin(int kind) {
    return State().builtins[kind];
}

// Appends without looking for a duplicate, which is left to the callers. The value size starts as
// that of a pointer, the slot a reference takes in an array; value types overwrite it.
LsrType* AddType(const char* nameSpace, const char* name, LsrType* parent, uint32_t instanceSize) {
    auto type = std::make_unique<LsrType>();
    type->nameSpace = nameSpace;
    type->name = name;
    type->parent = parent;
    type->instanceSize = instanceSize;
    type->valueSize = sizeof(void*);
    LsrType* raw = type.get();
    State().types.push_back(std::move(type));
    return raw;
}

// Takes the built-in Object as parent, so that type must have been created first.
LsrType* AddValueType(const char* name, uint32_t size) {
    LsrType* type = AddType(kScriptCoreNamespace, name, Builtin(kScriptBuiltinObject), size);
    type->valueType = true;
    type->valueSize = size;
    return type;
}

void CreateBuiltins() {
    Runtime& rt = State();
    // Comes first because the types below read it back through Builtin as their parent; in any
    // other order they would get a null parent.
    rt.builtins[kScriptBuiltinObject] = AddType(kScriptCoreNamespace, "Object", nullptr, 0);
    // The size of 0 is what makes lsr_value_box refuse Void.
    rt.builtins[kScriptBuiltinVoid] = AddValueType("Void", 0);
    rt.builtins[kScriptBuiltinBoolean] = AddValueType("Boolean", 1);
    rt.builtins[kScriptBuiltinByte] = AddValueType("Byte", 1);
    rt.builtins[kScriptBuiltinInt32] = AddValueType(kScriptInt32TypeName, 4);
    rt.builtins[kScriptBuiltinFloat] = AddValueType(kScriptFloatTypeName, 4);
    rt.builtins[kScriptBuiltinString] =
        AddType(kScriptCoreNamespace, kScriptStringTypeName, Builtin(kScriptBuiltinObject), 0);
    rt.builtins[kScriptBuiltinEnum] = AddType(kScriptCoreNamespace, "Enum", Builtin(kScriptBuiltinObject), 0);
    rt.builtins[kScriptBuiltinException] =
        AddType(kScriptCoreNamespace, "Exception", Builtin(kScriptBuiltinObject), 0);
    // The common parent of array types. It has no element itself, so the array entries do not take
    // it for an array.
    rt.builtins[kScriptBuiltinArray] =
        AddType(kScriptCoreNamespace, "Array", Builtin(kScriptBuiltinObject), 0);
}

// Brings the state back to that before lsr_runtime_init, so a new start is possible. Type, method,
// field and object pointers given out earlier are invalid afterwards, as are names and arguments
// returned as pointers into them.
void ResetState() {
    Runtime& rt = State();
    rt.started = false;
    rt.context = LsrContext();
    rt.arguments.clear();
    rt.objects.clear();
    rt.methods.clear();
    rt.types.clear();
    rt.handles.clear();
    rt.freeHandles.clear();
    for (LsrType*& builtin : rt.builtins)
        builtin = nullptr;
    // Must come before the reset below: once the record is freed, get() returns null, the
    // comparison would miss, and this thread would keep a dangling pointer.
    if (tCurrentThread == rt.startThread.get())
        tCurrentThread = nullptr;
    rt.startThread.reset();
}

// False for null, for any other address, and for the right address before start-up or after
// clean-up. Callers hold the lock.
bool IsContext(void* context) {
    return State().started && context == &State().context;
}

// The run time owns the object; callers get a plain pointer that lasts until clean-up. The lock
// must be held, since the object list may be reallocated.
LsrObject* NewObject(LsrType* type) {
    auto object = std::make_unique<LsrObject>();
    object->type = type;
    LsrObject* raw = object.get();
    State().objects.push_back(std::move(object));
    return raw;
}

// The characters go into text and the data stays empty, so a string has no instance storage to
// hand out.
LsrObject* NewString(const std::string& text) {
    LsrObject* object = NewObject(Builtin(kScriptBuiltinString));
    object->text = text;
    return object;
}

LsrObject* NewException(const std::string& message) {
    LsrObject* object = NewObject(Builtin(kScriptBuiltinException));
    object->text = message;
    return object;
}

// A type counts as deriving from itself. A null type or a null base gives false.
bool DerivesFrom(const LsrType* type, const LsrType* base) {
    for (const LsrType* t = type; t; t = t->parent) {
        if (t == base)
            return true;
    }
    return false;
}

// Namespace A and name B give "A.B"; an empty namespace gives "B" without the dot.
std::string FullName(const LsrType* type) {
    return type->nameSpace.empty() ? type->name : type->nameSpace + "." + type->name;
}

// Uses malloc because the caller returns the copy through lsr_text_free, which calls free. Null
// when memory runs out.
char* CopyText(const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Makes an exception object for the caller's slot, or does nothing when there is no slot. Without
// a started run time there is no exception type, so the slot gets null. Call with the lock held.
void Raise(void** exception, const std::string& message) {
    if (exception)
        *exception = State().started ? NewException(message) : nullptr;
}

// Unpacks a handle and returns its slot, or null when the handle is 0, out of range, freed or from
// an earlier use of the slot. 0x00300005 reads handles[4] and needs generation 3 there.
HandleSlot* FindHandle(uint32_t handle) {
    Runtime& rt = State();
    const uint32_t index = (handle & kHandleIndexMask);
    if (index == 0 || index > rt.handles.size())
        return nullptr;
    HandleSlot& slot = rt.handles[index - 1];
    // The slot counts in 32 bits but a handle carries 12, so the counter is cut to its low 12 bits
    // before the two are compared.
    if (!slot.used ||
        (slot.generation & ((1u << (32 - kHandleIndexBits)) - 1)) != (handle >> kHandleIndexBits))
        return nullptr;
    return &slot;
}

// Returns 0 for failure. That cannot clash with a real handle, because the index part is at least
// 1 even when the generation bits are 0.
uint32_t NewHandle(void* object) {
    Runtime& rt = State();
    if (!rt.started || !object)
        return 0;
    uint32_t index;
    if (!rt.freeHandles.empty()) {
        index = rt.freeHandles.back();
        rt.freeHandles.pop_back();
    } else {
        // The highest index that fits in 20 bits is 0xFFFFF; one more would spill into the
        // generation bits.
        if (rt.handles.size() >= kHandleIndexMask)
            return 0;
        rt.handles.push_back(HandleSlot());
        // Taken after the push, so the size is the one-based index of the new slot.
        index = static_cast<uint32_t>(rt.handles.size());
    }
    HandleSlot& slot = rt.handles[index - 1];
    slot.object = static_cast<LsrObject*>(object);
    slot.used = true;
    // The first handle made is 0x00100001. After it is freed the slot is at generation 2, and its
    // next handle is 0x00200001.
    const uint32_t generation = slot.generation & ((1u << (32 - kHandleIndexBits)) - 1);
    return (generation << kHandleIndexBits) | index;
}

} // namespace

// ---- Start-up, arguments and threads ---------------------------------------------------------

LSR_EXPORT void* lsr_runtime_init(int32_t options, const char* root, int32_t argumentCount, char** arguments,
                                  int32_t extra) {
    // Starts the run time and makes the calling thread its permanent thread. A second start
    // without a clean-up in between returns null and leaves the running state alone. The root and
    // arguments are copied, so the caller may free its own.
    Runtime& rt = State();
    Lock lock(rt.lock);
    if (rt.started || argumentCount < 0 || (argumentCount > 0 && !arguments))
        return nullptr;
    CreateBuiltins();
    rt.context.options = options;
    rt.context.root = root ? root : "";
    rt.context.extra = extra;
    // A null argument is stored as an empty string, so that later ones keep their index.
    for (int32_t i = 0; i < argumentCount; ++i)
        rt.arguments.push_back(arguments[i] ? arguments[i] : "");
    rt.startThread = std::make_unique<LsrThread>();
    // The start counts as one attach, which lsr_thread_detach does not take away.
    rt.startThread->depth = 1;
    rt.startThread->permanent = true;
    tCurrentThread = rt.startThread.get();
    // Set once the types and the thread record are in place, since the other entries take this
    // flag to mean that both exist.
    rt.started = true;
    return &rt.context;
}

// Harmless when the run time is not started. Text returned by lsr_string_to_utf8 and
// lsr_method_name_at_address is separate memory and remains the caller's to free.
LSR_EXPORT void lsr_runtime_cleanup() {
    Runtime& rt = State();
    Lock lock(rt.lock);
    ResetState();
}

LSR_EXPORT int32_t lsr_argument_count() {
    Lock lock(State().lock);
    return static_cast<int32_t>(State().arguments.size());
}

// The text belongs to the run time and lasts until clean-up; the caller must not free it. Null for
// an index outside the list.
LSR_EXPORT const char* lsr_argument_at(int32_t index) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    if (index < 0 || static_cast<size_t>(index) >= rt.arguments.size())
        return nullptr;
    return rt.arguments[index].c_str();
}

LSR_EXPORT void* lsr_context_current() {
    Runtime& rt = State();
    Lock lock(rt.lock);
    return rt.started ? &rt.context : nullptr;
}

// Attaches nest: each call raises the depth, so two attaches need two detaches before the record
// goes. Null, with nothing counted, when the context is not the current one.
LSR_EXPORT void* lsr_thread_attach(void* context) {
    Lock lock(State().lock);
    if (!IsContext(context))
        return nullptr;
    // The first attach of a thread makes its record; lsr_thread_detach deletes it.
    if (!tCurrentThread)
        tCurrentThread = new LsrThread();
    ++tCurrentThread->depth;
    return tCurrentThread;
}

LSR_EXPORT void lsr_thread_detach(void* thread) {
    // Only the calling thread's own record can be detached.
    LsrThread* current = tCurrentThread;
    if (!thread || thread != current)
        return;
    // The start thread's depth stops at 1, so extra detaches leave it attached. Its record is
    // owned by Runtime::startThread, and deleting it here would free it twice.
    if (current->permanent) {
        if (current->depth > 1)
            --current->depth;
        return;
    }
    // The last matching detach frees the record. The thread-local pointer is cleared first, so the
    // thread reads as unattached from then on.
    if (--current->depth <= 0) {
        tCurrentThread = nullptr;
        delete current;
    }
}

LSR_EXPORT void* lsr_thread_current() {
    return tCurrentThread;
}

// ---- Types and methods -------------------------------------------------------------------------

LSR_EXPORT void* lsr_core_library() {
    Runtime& rt = State();
    return rt.started ? &rt.coreLibrary : nullptr;
}

LSR_EXPORT void* lsr_type_builtin(int32_t kind) {
    Lock lock(State().lock);
    if (!State().started || kind < 0 || kind >= kScriptBuiltinKindCount)
        return nullptr;
    return Builtin(kind);
}

// An exact, case-sensitive match on both names, with an empty namespace given as an empty string.
LSR_EXPORT void* lsr_class_from_name(void* library, const char* nameSpace, const char* name) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    if (!rt.started || library != &rt.coreLibrary || !nameSpace || !name)
        return nullptr;
    for (const auto& type : rt.types) {
        // Array types are passed over: they are reached through lsr_array_type_of, which tells
        // them apart by element and rank.
        if (!type->element && type->nameSpace == nameSpace && type->name == name)
            return type.get();
    }
    return nullptr;
}

// Adds a type under a namespace and name not yet taken; null when they are. A null parent means
// the built-in Object.
LSR_EXPORT void* lsr_type_register(const char* nameSpace, const char* name, void* parent,
                                   uint32_t instanceSize, uint32_t flags) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    if (!rt.started || !nameSpace || !name || !*name)
        return nullptr;
    if (lsr_class_from_name(&rt.coreLibrary, nameSpace, name))
        return nullptr;
    LsrType* base = parent ? static_cast<LsrType*>(parent) : Builtin(kScriptBuiltinObject);
    // Handled before the sealed check, so a parent passed with the enum flag does not matter. The
    // given parent and instance size are both ignored: an enum derives from the built-in Enum and
    // holds 4 bytes.
    if ((flags & kScriptTypeFlagEnum) != 0) {
        LsrType* type = AddType(nameSpace, name, Builtin(kScriptBuiltinEnum), 4);
        type->flags = flags;
        type->valueType = true;
        type->valueSize = 4;
        return type;
    }
    // Value types, strings and arrays are sealed.
    if (base->valueType || base->element || base == Builtin(kScriptBuiltinString) ||
        base == Builtin(kScriptBuiltinArray) || base == Builtin(kScriptBuiltinEnum))
        return nullptr;
    // The size must already cover whatever storage the base's fields expect, because the base's
    // own size is not added.
    LsrType* type = AddType(nameSpace, name, base, instanceSize);
    type->flags = flags;
    return type;
}

// Links a native function to a type and returns its handle. Overloads are told apart by parameter
// count alone, so two with the same count but different types cannot coexist on one type.
LSR_EXPORT void* lsr_method_register(void* type, const char* name, ScriptNativeMethod function,
                                     int32_t parameterCount, void* const* parameterTypes, uint32_t codeSize) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    if (!rt.started || !type || !name || !*name || !function || parameterCount < 0 ||
        parameterCount > kMaxParameters || (parameterCount > 0 && !parameterTypes))
        return nullptr;
    LsrType* owner = static_cast<LsrType*>(type);
    // Looks at this type alone. A derived type may therefore register a base's name and count
    // again, and lookups that start at the derived type then find its version first.
    for (LsrMethod* existing : owner->methods) {
        if (existing->name == name && static_cast<int32_t>(existing->parameters.size()) == parameterCount)
            return nullptr;
    }
    auto method = std::make_unique<LsrMethod>();
    method->owner = owner;
    method->name = name;
    method->function = function;
    for (int32_t i = 0; i < parameterCount; ++i) {
        // Leaving here is clean: the method is not yet in either list, and the unique_ptr frees
        // it.
        if (!parameterTypes[i])
            return nullptr;
        method->parameters.push_back(static_cast<LsrType*>(parameterTypes[i]));
    }
    method->codeStart = reinterpret_cast<uintptr_t>(function);
    method->codeSize = codeSize;
    LsrMethod* raw = method.get();
    owner->methods.push_back(raw);
    rt.methods.push_back(std::move(method));
    return raw;
}

// Searches the type and then its bases, so the most derived match wins. A negative count accepts
// any overload: with f(1) on the derived type and f(2) on its base, a count of 2 finds the base's
// and -1 the derived one.
LSR_EXPORT void* lsr_type_find_method(void* type, const char* name, int32_t parameterCount) {
    Lock lock(State().lock);
    if (!type || !name)
        return nullptr;
    for (LsrType* t = static_cast<LsrType*>(type); t; t = t->parent) {
        for (LsrMethod* method : t->methods) {
            if (method->name == name &&
                (parameterCount < 0 || static_cast<int32_t>(method->parameters.size()) == parameterCount))
                return method;
        }
    }
    return nullptr;
}

LSR_EXPORT const char* lsr_method_name(void* method) {
    return method ? static_cast<LsrMethod*>(method)->name.c_str() : nullptr;
}

// Null gives -1, which keeps it apart from a method without parameters.
LSR_EXPORT int32_t lsr_method_parameter_count(void* method) {
    return method ? static_cast<int32_t>(static_cast<LsrMethod*>(method)->parameters.size()) : -1;
}

LSR_EXPORT void* lsr_method_parameter_type(void* method, int32_t index) {
    if (!method || index < 0)
        return nullptr;
    const auto& parameters = static_cast<LsrMethod*>(method)->parameters;
    return static_cast<size_t>(index) < parameters.size() ? parameters[index] : nullptr;
}

LSR_EXPORT void* lsr_method_owner(void* method) {
    return method ? static_cast<LsrMethod*>(method)->owner : nullptr;
}

// A type is a subclass of itself here, so equal arguments answer 1.
LSR_EXPORT int32_t lsr_type_is_subclass_of(void* type, void* base) {
    return type && base && DerivesFrom(static_cast<LsrType*>(type), static_cast<LsrType*>(base)) ? 1 : 0;
}

// Goes by the registration flag, so the built-in Enum, which is created without it, answers 0.
LSR_EXPORT int32_t lsr_type_is_enum(void* type) {
    return type && (static_cast<LsrType*>(type)->flags & kScriptTypeFlagEnum) != 0 ? 1 : 0;
}

LSR_EXPORT const char* lsr_type_name(void* type) {
    return type ? static_cast<LsrType*>(type)->name.c_str() : nullptr;
}

LSR_EXPORT const char* lsr_type_namespace(void* type) {
    return type ? static_cast<LsrType*>(type)->nameSpace.c_str() : nullptr;
}

LSR_EXPORT void* lsr_type_parent(void* type) {
    return type ? static_cast<LsrType*>(type)->parent : nullptr;
}

// Value types report the size of their value, 4 for an enum. Strings and arrays report 0, since
// their contents are not sized by the type.
LSR_EXPORT int32_t lsr_type_instance_size(void* type) {
    return type ? static_cast<int32_t>(static_cast<LsrType*>(type)->instanceSize) : 0;
}

namespace {

// Types whose objects have instance storage of their own, which fields can live in.
bool CanHaveFields(const LsrType* type) {
    // The built-in Object and Exception pass this test although their instance size is 0; fields
    // registered on them live in blocks outside the storage.
    return !type->valueType && !type->element && type != Builtin(kScriptBuiltinString) &&
           type != Builtin(kScriptBuiltinArray) && type != Builtin(kScriptBuiltinEnum) &&
           (type->flags & kScriptTypeFlagEnum) == 0;
}

// Includes the fields of the bases, so the valid indices for FieldAt run from 0 to this count
// minus 1.
int32_t FieldCount(const LsrType* type) {
    int32_t count = 0;
    for (const LsrType* t = type; t; t = t->parent)
        count += static_cast<int32_t>(t->fields.size());
    return count;
}

// Index 0 is the first field of the root-most base.
const LsrField* FieldAt(const LsrType* type, int32_t index) {
    if (index < 0)
        return nullptr;
    // Parents can only be followed upwards, so the chain is gathered from the derived type and
    // then walked backwards to begin at the root.
    std::vector<const LsrType*> chain;
    for (const LsrType* t = type; t; t = t->parent)
        chain.push_back(t);
    for (size_t i = chain.size(); i-- > 0;) {
        const auto& fields = chain[i]->fields;
        if (static_cast<size_t>(index) < fields.size())
            return fields[index].get();
        // Skips a whole type's fields. With 2 fields on the base and 3 on the derived type, index
        // 3 becomes 1, the derived type's second field.
        index -= static_cast<int32_t>(fields.size());
    }
    return nullptr;
}

} // namespace

// Adds a field and returns its handle. The offset is not checked against the instance size,
// because a field that does not fit is still served from its own block. Adding a field to a base
// shifts the field indices of types derived from it.
LSR_EXPORT void* lsr_type_field_register(void* type, const char* name, const char* typeName,
                                         int32_t byteOffset, uint32_t byteSize, uint32_t flags) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    LsrType* owner = static_cast<LsrType*>(type);
    if (!rt.started || !owner || !CanHaveFields(owner) || !name || !*name || !typeName || byteOffset < 0 ||
        byteSize == 0 || byteSize > kMaxArrayBytes)
        return nullptr;
    // A name already used by the type or one of its bases is refused, so a name means one field
    // along the chain.
    for (const LsrType* t = owner; t; t = t->parent) {
        for (const auto& field : t->fields) {
            if (field->name == name)
                return nullptr;
        }
    }
    auto field = std::make_unique<LsrField>();
    field->owner = owner;
    field->name = name;
    field->typeName = typeName;
    field->offset = byteOffset;
    field->size = byteSize;
    field->flags = flags;
    LsrField* raw = field.get();
    owner->fields.push_back(std::move(field));
    return raw;
}

LSR_EXPORT int32_t lsr_type_field_count(void* type) {
    Lock lock(State().lock);
    return type ? FieldCount(static_cast<LsrType*>(type)) : 0;
}

// Returns 0 and leaves the output untouched when there is no such field. The names filled in point
// into the field record and last until clean-up.
LSR_EXPORT int32_t lsr_type_field_at(void* type, int32_t index, ScriptFieldInfo* out) {
    Lock lock(State().lock);
    const LsrField* field = type && out ? FieldAt(static_cast<LsrType*>(type), index) : nullptr;
    if (!field)
        return 0;
    // The cast removes the const that FieldAt adds; the pointer is the same handle that
    // lsr_type_field_register returned.
    out->field = const_cast<LsrField*>(field);
    out->name = field->name.c_str();
    out->typeName = field->typeName.c_str();
    out->byteOffset = field->offset;
    out->byteSize = field->size;
    out->flags = field->flags;
    return 1;
}

// Gives the memory of one field in one object, or null when the object's type does not derive from
// the field's owner. Repeated calls return the same address, so values written there are kept.
LSR_EXPORT void* lsr_object_field_address(void* object, void* field) {
    Lock lock(State().lock);
    LsrObject* o = static_cast<LsrObject*>(object);
    const LsrField* f = static_cast<const LsrField*>(field);
    if (!o || !f || !DerivesFrom(o->type, f->owner))
        return nullptr;
    // A field that fits in the instance storage lives there; any other gets a block of its own.
    const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(f->offset)) + f->size;
    // With 16 bytes of storage, a 4-byte field at offset 12 ends at 16 and fits; an 8-byte one
    // ends at 20 and goes outside as a whole. The sum is made in 64 bits so that a large offset
    // cannot wrap.
    if (end <= o->data.size())
        return o->data.data() + f->offset;
    for (const auto& outside : o->outside) {
        if (outside.field == f)
            return outside.block.get();
    }
    // Rounded up to whole words: 12 bytes take 2. The block starts zeroed, like the instance
    // storage.
    const size_t words = (static_cast<size_t>(f->size) + 7) / 8;
    // Growth of the list moves the owning pointers but not the blocks, so addresses given out
    // before stay valid.
    o->outside.push_back({f, std::unique_ptr<uint64_t[]>(new uint64_t[words]())});
    return o->outside.back().block.get();
}

// The start of the storage made by lsr_object_new; null when the type's instance size is 0. Boxed
// values are reached through lsr_object_unbox instead.
LSR_EXPORT void* lsr_object_instance_data(void* object) {
    Lock lock(State().lock);
    LsrObject* o = static_cast<LsrObject*>(object);
    if (!o || !CanHaveFields(o->type) || o->data.empty())
        return nullptr;
    return o->data.data();
}

// Finds the method whose code range holds the address and returns "Namespace.Type:method" as a
// copy to be freed with lsr_text_free. If ranges overlap, the first registered wins.
LSR_EXPORT char* lsr_method_name_at_address(const void* address) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (const auto& method : rt.methods) {
        // The range excludes its end. Testing the start first keeps the unsigned subtraction from
        // wrapping.
        if (method->codeSize != 0 && a >= method->codeStart && a - method->codeStart < method->codeSize)
            return CopyText(FullName(method->owner) + ":" + method->name);
    }
    return nullptr;
}

LSR_EXPORT void lsr_text_free(void* text) {
    free(text);
}

// ---- Objects, values and strings ---------------------------------------------------------------

LSR_EXPORT void* lsr_object_new(void* context, void* type) {
    Lock lock(State().lock);
    LsrType* t = static_cast<LsrType*>(type);
    // Types with another way of being made are refused: strings, arrays and boxed values have
    // entries of their own that fill in their contents.
    if (!IsContext(context) || !t || t->valueType || t->element || t == Builtin(kScriptBuiltinString) ||
        t == Builtin(kScriptBuiltinArray) || t == Builtin(kScriptBuiltinEnum))
        return nullptr;
    LsrObject* object = NewObject(t);
    // Zeroed and sized once. It is not resized later, which keeps field addresses inside it valid.
    object->data.assign(t->instanceSize, 0);
    return object;
}

LSR_EXPORT void* lsr_object_type(void* object) {
    return object ? static_cast<LsrObject*>(object)->type : nullptr;
}

LSR_EXPORT void* lsr_object_get_native(void* object) {
    return object ? static_cast<LsrObject*>(object)->native : nullptr;
}

// Stores the pointer as it is. The run time neither reads nor frees what it points to, at clean-up
// either.
LSR_EXPORT void lsr_object_set_native(void* object, void* native) {
    if (object)
        static_cast<LsrObject*>(object)->native = native;
}

// Copies the value, so the caller's memory may go afterwards. Types that are not value types, and
// Void, are refused.
LSR_EXPORT void* lsr_value_box(void* context, void* type, const void* value) {
    Lock lock(State().lock);
    LsrType* t = static_cast<LsrType*>(type);
    if (!IsContext(context) || !t || !t->valueType || t->valueSize == 0 || !value)
        return nullptr;
    LsrObject* object = NewObject(t);
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    object->data.assign(bytes, bytes + t->valueSize);
    return object;
}

// Points into the box itself, not at a copy: writing through it changes the boxed value.
LSR_EXPORT void* lsr_object_unbox(void* object) {
    LsrObject* o = static_cast<LsrObject*>(object);
    if (!o || !o->type->valueType || o->data.empty())
        return nullptr;
    return o->data.data();
}

LSR_EXPORT void* lsr_string_new(void* context, const char* utf8) {
    Lock lock(State().lock);
    if (!IsContext(context) || !utf8)
        return nullptr;
    return NewString(utf8);
}

// Accepts strings only, not other objects; lsr_object_to_string converts those first. The copy is
// freed with lsr_text_free.
LSR_EXPORT char* lsr_string_to_utf8(void* string) {
    LsrObject* o = static_cast<LsrObject*>(string);
    if (!o || o->type != Builtin(kScriptBuiltinString))
        return nullptr;
    return CopyText(o->text);
}

LSR_EXPORT void* lsr_exception_new(void* context, const char* message) {
    Lock lock(State().lock);
    if (!IsContext(context))
        return nullptr;
    return NewException(message ? message : "");
}

// Makes a string object that describes the given one. A string comes back as itself; a type
// without a form of its own, arrays included, gives its full name.
LSR_EXPORT void* lsr_object_to_string(void* object) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    LsrObject* o = static_cast<LsrObject*>(object);
    if (!rt.started || !o)
        return nullptr;
    const LsrType* type = o->type;
    if (type == Builtin(kScriptBuiltinString))
        return o;
    // Types derived from Exception take this path too, under their own name, as in "A.B: message".
    if (DerivesFrom(type, Builtin(kScriptBuiltinException)))
        return NewString(FullName(type) + ": " + o->text);
    char value[64];
    if (type == Builtin(kScriptBuiltinFloat)) {
        float f;
        // Copied out because the storage is a byte array; reading it through a float pointer would
        // break the aliasing rules.
        memcpy(&f, o->data.data(), sizeof f);
        // Six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
        snprintf(value, sizeof value, "%g", static_cast<double>(f));
        return NewString(value);
    }
    // An enum prints as its number, since no names are kept for its values.
    if (type == Builtin(kScriptBuiltinInt32) || (type->flags & kScriptTypeFlagEnum) != 0) {
        int32_t i;
        memcpy(&i, o->data.data(), sizeof i);
        snprintf(value, sizeof value, "%ld", static_cast<long>(i));
        return NewString(value);
    }
    if (type == Builtin(kScriptBuiltinBoolean))
        return NewString(o->data[0] ? "True" : "False");
    if (type == Builtin(kScriptBuiltinByte)) {
        snprintf(value, sizeof value, "%u", static_cast<unsigned>(o->data[0]));
        return NewString(value);
    }
    return NewString(FullName(type));
}

// ---- Invocation --------------------------------------------------------------------------------

LSR_EXPORT void* lsr_runtime_invoke(void* method, void* target, void** arguments, void** exception) {
    // Cleared first, so the caller can tell a null result from a failure by looking at this slot
    // afterwards.
    if (exception)
        *exception = nullptr;
    LsrMethod* m = static_cast<LsrMethod*>(method);
    if (!State().started)
        return nullptr;
    if (!m) {
        // Taken just for making the exception object, which is added to the shared list.
        Lock lock(State().lock);
        Raise(exception, "no method to invoke");
        return nullptr;
    }
    if (!tCurrentThread) {
        Lock lock(State().lock);
        Raise(exception, "the calling thread is not attached to the script run time");
        return nullptr;
    }
    // Checks the array as a whole, not its entries; a method without parameters may be called with
    // null.
    if (!m->parameters.empty() && !arguments) {
        Lock lock(State().lock);
        Raise(exception, m->name + ": arguments missing");
        return nullptr;
    }
    void* raised = nullptr;
    // Called without the lock, so a method that runs long does not hold up other threads' use of
    // the run time.
    void* result = m->function(target, arguments, &raised);
    // A raised exception overrides the result, which is dropped. With no slot to receive it, the
    // caller sees just null.
    if (raised) {
        if (exception)
            *exception = raised;
        return nullptr;
    }
    return result;
}

// ---- Arrays ------------------------------------------------------------------------------------

LSR_EXPORT void* lsr_array_type_of(void* elementType, int32_t rank) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    LsrType* element = static_cast<LsrType*>(elementType);
    if (!rt.started || !element || rank < 1 || rank > kMaxRank || element == Builtin(kScriptBuiltinVoid))
        return nullptr;
    // One type exists per element and rank, so array types can be compared by pointer.
    for (const auto& type : rt.types) {
        if (type->element == element && type->rank == rank)
            return type.get();
    }
    // Rank 1 gives "X[]" and rank 3 "X[,,]", one comma fewer than the rank.
    std::string name = element->name + "[" + std::string(static_cast<size_t>(rank - 1), ',') + "]";
    LsrType* type = AddType(element->nameSpace.c_str(), name.c_str(), Builtin(kScriptBuiltinArray), 0);
    type->element = element;
    type->rank = rank;
    return type;
}

// The count is the total number of elements; the rank of the type plays no part in the storage.
LSR_EXPORT void* lsr_array_new(void* context, void* arrayType, uint32_t count) {
    Lock lock(State().lock);
    LsrType* type = static_cast<LsrType*>(arrayType);
    if (!IsContext(context) || !type || !type->element)
        return nullptr;
    // Values lie in the array itself, while other elements are stored as pointers to their
    // objects. lsr_array_element_address must work out the same size.
    const uint32_t elementSize = type->element->valueType ? type->element->valueSize : sizeof(void*);
    // Dividing the limit avoids an overflow in count times size. For 4-byte elements the largest
    // count accepted is 0x10000000.
    if (elementSize != 0 && count > kMaxArrayBytes / elementSize)
        return nullptr;
    LsrObject* array = NewObject(type);
    array->length = count;
    array->capacity = count;
    array->data.assign(static_cast<size_t>(count) * elementSize, 0);
    return array;
}

LSR_EXPORT uint32_t lsr_array_length(void* array) {
    LsrObject* o = static_cast<LsrObject*>(array);
    return o && o->type->element ? o->length : 0;
}

// Shortening keeps the storage and its contents. With a capacity of 8, a length of 3 hides
// elements 3 to 7; setting 8 again shows them with their old values. A length above the capacity
// is refused.
LSR_EXPORT int32_t lsr_array_set_length(void* array, uint32_t length) {
    LsrObject* o = static_cast<LsrObject*>(array);
    if (!o || !o->type->element || length > o->capacity)
        return 0;
    o->length = length;
    return 1;
}

// Bounded by the current length, not the capacity. The address stays valid as long as the array,
// because the storage is not reallocated.
LSR_EXPORT void* lsr_array_element_address(void* array, uint32_t index) {
    LsrObject* o = static_cast<LsrObject*>(array);
    if (!o || !o->type->element || index >= o->length)
        return nullptr;
    const LsrType* element = o->type->element;
    const uint32_t elementSize = element->valueType ? element->valueSize : sizeof(void*);
    return o->data.data() + static_cast<size_t>(index) * elementSize;
}

// Null for an object that is not an array, since its type has no element.
LSR_EXPORT void* lsr_array_element_type(void* array) {
    LsrObject* o = static_cast<LsrObject*>(array);
    return o ? o->type->element : nullptr;
}

// ---- Handles -----------------------------------------------------------------------------------

LSR_EXPORT uint32_t lsr_handle_new(void* object, int32_t pinned) {
    (void)pinned;
    // Pinning needs no work: each object has its own allocation and is not moved.
    Lock lock(State().lock);
    return NewHandle(object);
}

LSR_EXPORT uint32_t lsr_handle_new_weak(void* object, int32_t trackResurrection) {
    (void)trackResurrection;
    // The same as an ordinary handle: since objects live until clean-up, the target does not
    // vanish while the handle is in use.
    Lock lock(State().lock);
    return NewHandle(object);
}

// Null for a freed handle, even when its slot already serves another object, because the
// generations differ.
LSR_EXPORT void* lsr_handle_target(uint32_t handle) {
    Lock lock(State().lock);
    HandleSlot* slot = FindHandle(handle);
    return slot ? slot->object : nullptr;
}

LSR_EXPORT void lsr_handle_free(uint32_t handle) {
    Runtime& rt = State();
    Lock lock(rt.lock);
    HandleSlot* slot = FindHandle(handle);
    // Freeing 0 or an already freed handle does nothing, so a slot cannot enter the free list
    // twice.
    if (!slot)
        return;
    slot->used = false;
    slot->object = nullptr;
    // Makes the remaining copies of this handle stale before the slot can be given out again.
    ++slot->generation;
    rt.freeHandles.push_back(handle & kHandleIndexMask);
}

// ---- Reserved entries --------------------------------------------------------------------------

// The test variant withholds three reserved entries, to show how a binding reports missing names.
#ifdef LODESTAR_SCRIPT_RUNTIME_WITHHOLD_ENTRIES
#define lsr_entry_040 lsr_withheld_entry_040
// These renames must stand before the list is expanded below: the functions are then defined under
// the withheld names, and a lookup by the listed name finds nothing.
#define lsr_entry_099 lsr_withheld_entry_099
#define lsr_entry_150 lsr_withheld_entry_150
#endif

// Every entry the engine uses must be defined above under its listed name.
#define LSR_CHECK_DEFINED(slot, suffix, name, message) static_assert(sizeof(&name) != 0, #name);
// The list takes one macro for the used entries and one for the reserved; this one skips a kind in
// an expansion meant for the other.
#define LSR_IGNORE(slot, suffix, name, message)
// The size test is true for any declared function. What stops the build is naming an entry that
// has not been declared above.
LODESTAR_SCRIPT_RUNTIME_ENTRIES(LSR_CHECK_DEFINED, LSR_IGNORE)

#define LSR_RESERVED_ENTRY(slot, suffix, name, message)                                                      \
    LSR_EXPORT intptr_t name() {                                                                             \
        return 0;                                                                                            \
    }
LODESTAR_SCRIPT_RUNTIME_ENTRIES(LSR_IGNORE, LSR_RESERVED_ENTRY)

#ifdef LODESTAR_SCRIPT_RUNTIME_IN_PROCESS
// Every entry in slot order, as the binder would find them by name.
extern "C" void lsr_in_process_entries(void** slots) {
// Writes at the entry's slot number without a bounds check, so the caller's table must reach the
// highest slot in the list.
#define LSR_ENTRY_ADDRESS(slot, suffix, name, message) slots[slot] = reinterpret_cast<void*>(&name);
    // The same macro serves both kinds, so reserved slots get the address of their function that
    // answers 0 and are not left null.
    LODESTAR_SCRIPT_RUNTIME_ENTRIES(LSR_ENTRY_ADDRESS, LSR_ENTRY_ADDRESS)
#undef LSR_ENTRY_ADDRESS
}
#endif
