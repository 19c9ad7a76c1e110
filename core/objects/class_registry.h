#pragma once
// The class registry: one ClassRecord per registered class, the name lookups, the per-class
// callbacks that drive class set-up and tear-down, and the derivation bit matrix that answers in
// constant time whether one class derives from another.
//
// Start-up order (main thread): RegisterBuiltinClasses records every class's callbacks by TypeId,
// BuildClassTables creates the ObjectId map, registers the classes (bases first) and builds the
// matrix, then RunPostInitCallbacks. CleanupClassTables runs the clean-up callbacks and frees the
// callback table and the ObjectId map. The registry is read-only between the two and is read
// from any thread without a lock.

#include <cstdint>
#include <vector>

#include "core/memory/category_stl_allocator.h"
#include "core/objects/bit_vector.h"
#include "core/objects/class_record.h"
#include "core/objects/object_id.h"

using ClassCallback = void (*)();

// The four per-class callbacks, each possibly null; an all-null record is an unclaimed index.
struct ClassCallbackRecord {
    ClassCallback registerClass;
    ClassCallback postInit;
    ClassCallback third;
    ClassCallback cleanup;
};

// Source file name and lines of the registry's reports.
inline constexpr const char* kClassRegistrySourceName = "class_registry.cpp";
inline constexpr int kClassRegistryLineDuplicateCallbacks = 1115;
inline constexpr int kClassRegistryLineClassCountTooSmall = 821;

// Presets the class count; BuildClassTables computes it when nothing was preset.
void SetClassCount(int32_t count);
int32_t GetClassCount();

// Records a class's callbacks at index typeId. A second claim of one index is reported and the
// later callbacks replace the earlier ones.
void RegisterClassCallbacks(TypeId typeId, ClassCallback registerClass, ClassCallback postInit,
                            ClassCallback third, ClassCallback cleanup);

// Inserts the record of a class; a TypeId that is already registered is left as it is.
void RegisterClass(TypeId typeId, TypeId baseTypeId, const char* name, int32_t instanceSize,
                   ClassFactory factory, bool isAbstract);

const ClassRecord* IsClassRegistered(TypeId typeId);
// The base's TypeId, 0 for a class without a registered base; pass registered TypeIds only.
TypeId GetBaseTypeId(TypeId typeId);
// The registered name, or an empty string for an unregistered TypeId.
const CoreString& GetClassName(TypeId typeId);
const CoreString& GetClassName(const BaseObject* object);

// -1 for an unregistered name.
TypeId FindTypeIdByName(const CoreString& name);
TypeId FindTypeIdByName(const char* name);
// The first class in name order whose lower-cased name equals the lower-cased text, else -1.
TypeId FindTypeIdByNameCaseInsensitive(const char* name);

// Appends, in ascending TypeId order, every registered TypeId that derives from typeId (itself
// included), leaving out abstract classes when skipAbstract is set.
void CollectDerivedTypeIds(TypeId typeId, std::vector<TypeId>* out, bool skipAbstract);

void BuildClassTables();
void RunPostInitCallbacks();
void RunThirdCallbacks();
void CleanupClassTables();

// Forgets every class record, name, callback, the class count and the matrix, so that tests can
// build the tables again from nothing. Never called by the engine.
void ResetClassRegistry();

// The derivation matrix: bit (base + N x type) is set when class type is class base or derives
// from it. The word pointer and N are copied into these globals whenever the matrix is built, so
// that the inline test below reads them directly.
extern const uint32_t* gClassDerivationWords;
extern uint32_t gClassDerivationSize; // N of the built matrix, 0 before it exists
const BitVector& GetClassDerivationMatrix();
const BitVector& GetRegisteredClassSet();

// One multiply-add, one load and one bit test. A TypeId outside the built matrix (a preset class
// count that proved too small, or no matrix yet) answers false rather than reading past it.
inline bool IsDerivedFrom(TypeId type, TypeId base) {
    const uint32_t n = gClassDerivationSize;
    if (static_cast<uint32_t>(type) >= n || static_cast<uint32_t>(base) >= n)
        return false;
    const uint32_t bit = static_cast<uint32_t>(base) + n * static_cast<uint32_t>(type);
    return (gClassDerivationWords[bit >> 5] >> (bit & 31u)) & 1u;
}
