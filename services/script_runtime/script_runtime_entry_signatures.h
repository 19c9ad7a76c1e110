#pragma once
// Call shapes of the script run-time entries that engine code uses, shared by the engine and by
// the library. Run-time values (types, methods, objects, contexts, threads, the core library)
// are opaque pointers; handles are 32-bit numbers, 0 meaning none. Every entry is cdecl.

#include <cstdint>

// A script method implemented natively: receives the target object (null for a static method),
// the argument array (a pointer to the value for value types, the object itself for reference
// types) and an exception out-parameter; answers the result object or null.
using ScriptNativeMethod = void* (*)(void* target, void** arguments, void** exception);

// Built-in types, by kind (ScriptTypeBuiltinEntry).
enum ScriptBuiltinKind : int32_t {
    kScriptBuiltinObject = 0,
    kScriptBuiltinVoid = 1,
    kScriptBuiltinBoolean = 2,
    kScriptBuiltinByte = 3,
    kScriptBuiltinInt32 = 4,
    kScriptBuiltinFloat = 5,
    kScriptBuiltinString = 6,
    kScriptBuiltinEnum = 7,
    kScriptBuiltinException = 8,
    kScriptBuiltinArray = 9,
    kScriptBuiltinKindCount = 10,
};

// Namespace and names of the built-in types in the core library (ScriptClassFromNameEntry).
constexpr const char* kScriptCoreNamespace = "Lodestar";
constexpr const char* kScriptFloatTypeName = "Float";
constexpr const char* kScriptInt32TypeName = "Int32";
constexpr const char* kScriptStringTypeName = "String";

// Flags of ScriptTypeRegisterEntry.
constexpr uint32_t kScriptTypeFlagEnum = 1;

// Start-up: options, root folder of the scripts, the UTF-8 argument vector (copied), extra value.
// Answers the main context, or null when the run time is already started or cannot start.
using ScriptRuntimeInitEntry = void* (*)(int32_t options, const char* root, int32_t argumentCount,
                                         char** arguments, int32_t extra);
using ScriptRuntimeCleanupEntry = void (*)();
using ScriptArgumentCountEntry = int32_t (*)();
using ScriptArgumentAtEntry = const char* (*)(int32_t index);

// Threads: attaching is counted per thread; the start-up thread is attached for good.
using ScriptThreadAttachEntry = void* (*)(void* context);
using ScriptThreadDetachEntry = void (*)(void* thread);
using ScriptThreadCurrentEntry = void* (*)();

// Types and methods. A null parent means the object type. Look-ups search the base types too;
// a parameter count of -1 accepts any count. A method's code range (entry address, code size)
// lets crash reports name it; size 0 leaves it unnamed.
using ScriptTypeRegisterEntry = void* (*)(const char* nameSpace, const char* name, void* parent,
                                          uint32_t instanceSize, uint32_t flags);
using ScriptMethodRegisterEntry = void* (*)(void* type, const char* name, ScriptNativeMethod function,
                                            int32_t parameterCount, void* const* parameterTypes,
                                            uint32_t codeSize);
using ScriptTypeFindMethodEntry = void* (*)(void* type, const char* name, int32_t parameterCount);
using ScriptMethodNameEntry = const char* (*)(void* method);
using ScriptMethodParameterCountEntry = int32_t (*)(void* method);
using ScriptMethodParameterTypeEntry = void* (*)(void* method, int32_t index);
using ScriptMethodOwnerEntry = void* (*)(void* method);
// 1 when type is base or derives from it.
using ScriptTypeIsSubclassOfEntry = int32_t (*)(void* type, void* base);
using ScriptClassFromNameEntry = void* (*)(void* library, const char* nameSpace, const char* name);
using ScriptTypeIsEnumEntry = int32_t (*)(void* type);
using ScriptTypeNameEntry = const char* (*)(void* type);
using ScriptTypeNamespaceEntry = const char* (*)(void* type);
using ScriptTypeParentEntry = void* (*)(void* type);
using ScriptTypeBuiltinEntry = void* (*)(int32_t kind);
using ScriptTypeInstanceSizeEntry = int32_t (*)(void* type);

// Instance fields. A field names a place in every instance of its type and of types derived from
// it: byteOffset bytes from the instance's data when the field fits below the instance's size,
// otherwise in a block of its own beside the instance (a field may be declared there; writing it
// never reaches past the instance's data). The type name is the engine's name of the value's type
// and is kept as given, as are the flags. Registration answers the field, or null when the type
// cannot have fields (value types, arrays, strings, enumerations), a text is missing, the name is
// taken on the type or a base, the offset is negative or the size is 0.
struct ScriptFieldInfo {
    void* field;
    const char* name;
    const char* typeName;
    int32_t byteOffset;
    uint32_t byteSize;
    uint32_t flags;
};
using ScriptTypeFieldRegisterEntry = void* (*)(void* type, const char* name, const char* typeName,
                                               int32_t byteOffset, uint32_t byteSize, uint32_t flags);
// The fields of a type and its bases, the bases' first, each type's in registration order.
using ScriptTypeFieldCountEntry = int32_t (*)(void* type);
// Fills out and answers 1 for an index below the count, else 0.
using ScriptTypeFieldAtEntry = int32_t (*)(void* type, int32_t index, ScriptFieldInfo* out);
// Where the object keeps the field's value; null when the field is not one of its type's.
using ScriptObjectFieldAddressEntry = void* (*)(void* object, void* field);
// The first byte of the object's instance data (the type's instance size long); null for an
// object without instance data (values, strings, arrays, a size of 0).
using ScriptObjectInstanceDataEntry = void* (*)(void* object);
using ScriptCoreLibraryEntry = void* (*)();

// Objects, values and strings.
using ScriptObjectNewEntry = void* (*)(void* context, void* type);
using ScriptObjectTypeEntry = void* (*)(void* object);
using ScriptObjectGetNativeEntry = void* (*)(void* object);
using ScriptObjectSetNativeEntry = void (*)(void* object, void* native);
using ScriptValueBoxEntry = void* (*)(void* context, void* type, const void* value);
using ScriptObjectUnboxEntry = void* (*)(void* object);
using ScriptStringNewEntry = void* (*)(void* context, const char* utf8);
// A newly allocated UTF-8 copy of a string object, freed with ScriptTextFreeEntry.
using ScriptStringToUtf8Entry = char* (*)(void* string);
using ScriptObjectToStringEntry = void* (*)(void* object);
using ScriptExceptionNewEntry = void* (*)(void* context, const char* message);
using ScriptContextCurrentEntry = void* (*)();

// Invocation: the exception out-parameter is cleared first and receives any raised exception.
using ScriptRuntimeInvokeEntry = void* (*)(void* method, void* target, void** arguments, void** exception);

// Arrays: a length can be lowered below the created size and restored to it, never raised above.
using ScriptArrayTypeOfEntry = void* (*)(void* elementType, int32_t rank);
using ScriptArrayNewEntry = void* (*)(void* context, void* arrayType, uint32_t count);
using ScriptArrayLengthEntry = uint32_t (*)(void* array);
using ScriptArraySetLengthEntry = int32_t (*)(void* array, uint32_t length);
using ScriptArrayElementAddressEntry = void* (*)(void* array, uint32_t index);
using ScriptArrayElementTypeEntry = void* (*)(void* array);

// Handles name objects until freed; a freed or unknown handle names nothing. Objects themselves
// live until the run time shuts down.
using ScriptHandleNewEntry = uint32_t (*)(void* object, int32_t pinned);
using ScriptHandleNewWeakEntry = uint32_t (*)(void* object, int32_t trackResurrection);
using ScriptHandleTargetEntry = void* (*)(uint32_t handle);
using ScriptHandleFreeEntry = void (*)(uint32_t handle);

// The method whose code holds the address, as newly allocated text, or null.
using ScriptMethodNameAtAddressEntry = char* (*)(const void* address);
using ScriptTextFreeEntry = void (*)(void* text);
