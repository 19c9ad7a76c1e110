/*
 * Classes are kept in a map of records, each pointing at its base's record, with a second map from
 * name to TypeId. Registration fills both; BuildClassTables runs the register callbacks, then
 * flattens the base links into a square bit matrix, so later derivation tests need no walk through
 * the records. A class registered after that build is found by the lookups but has no bits in the
 * matrix until the next build. The callback table is separate and drives each phase in ascending
 * TypeId order.
 */
#include "core/objects/class_registry.h"

#include <cstring>
#include <map>
#include <new>

#include "core/containers/grow_array.h"
#include "core/objects/base_object.h"
#include "core/objects/object_id_map.h"
#include "services/log/log_service.h"

namespace {

constexpr uint32_t kObjectIdMapExpectedEntries = 0x20000;

// Compares the text of the names; the default order for const char* keys would compare addresses,
// and a lookup with a caller's own buffer would miss.
struct UnsignedNameLess {
    bool operator()(const char* a, const char* b) const {
        return std::strcmp(a, b) < 0; // strcmp compares as unsigned char
    }
};

using ClassMap = std::map<TypeId, ClassRecord>;
using NameMap = std::map<const char*, TypeId, UnsignedNameLess>;

// The maps live for the whole process: nothing frees them, so they are never destroyed at exit
// either (records must outlive every static that might still ask for a class name).
ClassMap& Classes() {
    // Created on the first call, so registration during static initialization works in whatever
    // order the source files are initialized.
    static ClassMap* map = new ClassMap();
    return *map;
}

NameMap& Names() {
    static NameMap* map = new NameMap();
    return *map;
}

// Null until the first RegisterClassCallbacks and again after clean-up; the phase functions take
// null as nothing to run.
GrowArray<ClassCallbackRecord>* gCallbackTable = nullptr;
// Zero means not preset, which lets BuildClassTables compute it.
int32_t gClassCount = 0;
BitVector gDerivationMatrix;
BitVector gRegisteredSet;

bool IsEmpty(const ClassCallbackRecord& record) {
    return record.registerClass == nullptr && record.postInit == nullptr && record.third == nullptr &&
           record.cleanup == nullptr;
}

// Works on ASCII letters only and ignores the locale, so the bytes of multi-byte characters pass
// through unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

CoreString ToLowerCopy(const char* text) {
    CoreString lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

} // namespace

const uint32_t* gClassDerivationWords = nullptr;
uint32_t gClassDerivationSize = 0;

void SetClassCount(int32_t count) {
    gClassCount = count;
}

int32_t GetClassCount() {
    return gClassCount;
}

void RegisterClassCallbacks(TypeId typeId, ClassCallback registerClass, ClassCallback postInit,
                            ClassCallback third, ClassCallback cleanup) {
    // Must come before the cast: -1 would become 0xFFFFFFFF, index + 1 would wrap to 0, and the
    // growth check would be skipped.
    if (typeId < 0)
        return;
    if (gCallbackTable == nullptr)
        gCallbackTable = new GrowArray<ClassCallbackRecord>(kMemCategoryClassAndMessageTables);
    const uint32_t index = static_cast<uint32_t>(typeId);
    // Claiming TypeId 130 in an empty table makes 131 entries; the unclaimed ones hold null
    // callbacks, which the phase loops step over.
    if (gCallbackTable->size() < index + 1) {
        if (!gCallbackTable->Resize(index + 1, ClassCallbackRecord{nullptr, nullptr, nullptr, nullptr}))
            return; // the growth failure is reported by the array
    }
    ClassCallbackRecord& record = (*gCallbackTable)[index];
    if (!IsEmpty(record)) {
        char text[512];
        FormatBoundedArgs(text, sizeof(text), "Class callbacks for TypeId %d are registered twice", typeId);
        LogMessage(text, 0, kClassRegistrySourceName, kClassRegistryLineDuplicateCallbacks, kLogModeInternal,
                   0, 0);
    }
    record = ClassCallbackRecord{registerClass, postInit, third, cleanup};
}

void RegisterClass(TypeId typeId, TypeId baseTypeId, const char* name, int32_t instanceSize,
                   ClassFactory factory, bool isAbstract) {
    ClassMap& classes = Classes();
    if (classes.find(typeId) != classes.end())
        return;
    // Map nodes stay put as others are added, so base pointers and name keys into this record
    // remain valid.
    ClassRecord& record = classes[typeId];
    // The base must be registered already; otherwise the link stays null and the class becomes the
    // root of its own chain.
    record.base = IsClassRegistered(baseTypeId);
    record.factory = factory;
    record.typeId = typeId;
    record.name = name != nullptr ? name : "";
    record.instanceSize = instanceSize;
    record.isAbstract = isAbstract ? 1 : 0;
    // The key is the text inside the record, which never moves; a later class of the same name
    // takes the entry over.
    NameMap& names = Names();
    auto found = names.find(record.name.c_str());
    // emplace leaves an existing key untouched, so the old entry has to go first. If TypeIds 5 and
    // 9 share a name, the name then finds 9, while both records keep it.
    if (found != names.end())
        names.erase(found);
    names.emplace(record.name.c_str(), typeId);
}

const ClassRecord* IsClassRegistered(TypeId typeId) {
    const ClassMap& classes = Classes();
    auto found = classes.find(typeId);
    return found != classes.end() ? &found->second : nullptr;
}

// A result of 0 is ambiguous: it is also BaseObject's own number.
TypeId GetBaseTypeId(TypeId typeId) {
    const ClassRecord* record = IsClassRegistered(typeId);
    return (record != nullptr && record->base != nullptr) ? record->base->typeId : 0;
}

const CoreString& GetClassName(TypeId typeId) {
    const ClassRecord* record = IsClassRegistered(typeId);
    if (record != nullptr)
        return record->name;
    // Static because the function returns a reference, which must outlive the call.
    static const CoreString empty;
    return empty;
}

const CoreString& GetClassName(const BaseObject* object) {
    return GetClassName(object->GetTypeId());
}

TypeId FindTypeIdByName(const char* name) {
    if (name == nullptr)
        return -1;
    const NameMap& names = Names();
    auto found = names.find(name);
    return found != names.end() ? found->second : -1;
}

TypeId FindTypeIdByName(const CoreString& name) {
    return FindTypeIdByName(name.c_str());
}

TypeId FindTypeIdByNameCaseInsensitive(const char* name) {
    if (name == nullptr)
        return -1;
    const CoreString wanted = ToLowerCopy(name);
    // The map's order depends on case, so every entry is lowered and compared in turn. Upper case
    // sorts first: with both "CLIP" and "Clip" registered, "clip" finds "CLIP".
    for (const auto& entry : Names()) {
        const CoreString candidate = ToLowerCopy(entry.first);
        if (candidate.size() == wanted.size() &&
            std::memcmp(candidate.data(), wanted.data(), wanted.size()) == 0)
            return entry.second;
    }
    return -1;
}

void CollectDerivedTypeIds(TypeId typeId, std::vector<TypeId>* out, bool skipAbstract) {
    if (out == nullptr)
        return;
    for (const auto& entry : Classes()) {
        if (skipAbstract && entry.second.isAbstract)
            continue;
        // Answered from the matrix, so nothing is appended before the tables are built.
        if (IsDerivedFrom(entry.first, typeId))
            out->push_back(entry.first);
    }
}

const BitVector& GetClassDerivationMatrix() {
    return gDerivationMatrix;
}

const BitVector& GetRegisteredClassSet() {
    return gRegisteredSet;
}

void BuildClassTables() {
    if (!ObjectIdMapExists())
        CreateObjectIdMap(kObjectIdMapExpectedEntries);
    if (gCallbackTable == nullptr)
        return;
    // A register function may claim further indices; the length is read again on every step.
    for (uint32_t i = 0; i < gCallbackTable->size(); ++i) {
        // Copied out before the call, so no reference into the array is held while the callback
        // may grow it. Lower TypeIds run first, which registers class 18 before class 130 derived
        // from it.
        ClassCallback registerClass = (*gCallbackTable)[i].registerClass;
        if (registerClass != nullptr)
            registerClass();
    }

    const ClassMap& classes = Classes();
    // The map is sorted, so its last key is the highest TypeId; with 130 as the highest, 131 rows
    // and columns are needed.
    const int32_t needed = classes.empty() ? 0 : classes.rbegin()->first + 1;
    if (gClassCount == 0) {
        gClassCount = needed;
    } else if (gClassCount < needed) {
        char text[512];
        FormatBoundedArgs(text, sizeof(text),
                          "The preset class count %d is too small: TypeIds up to %d are registered",
                          gClassCount, needed - 1);
        LogMessage(text, 0, kClassRegistrySourceName, kClassRegistryLineClassCountTooSmall, kLogModeInternal,
                   0, 0);
    }

    const uint32_t n = static_cast<uint32_t>(gClassCount);
    // Bit indices are 32-bit, so n has to stay below 65536 for n * n to fit.
    gDerivationMatrix.Resize(n * n, false);
    gRegisteredSet.Resize(n, false);
    // Taken after the Resize, which may move the words; any later Resize needs this pointer and
    // the size refreshed together.
    gClassDerivationWords = gDerivationMatrix.Words();
    gClassDerivationSize = n;

    for (uint32_t i = 0; i < n; ++i) {
        const ClassRecord* record = IsClassRegistered(static_cast<TypeId>(i));
        gRegisteredSet.Assign(i, record != nullptr);
        if (record == nullptr)
            continue;
        for (uint32_t j = 0; j < n; ++j) {
            const ClassRecord* candidate = IsClassRegistered(static_cast<TypeId>(j));
            if (candidate == nullptr)
                continue;
            bool onChain = false;
            // The walk starts at the class itself, so each class counts as derived from itself.
            // With n = 131, class 130 over 18 over 0 sets bits 17160, 17048 and 17030.
            for (const ClassRecord* link = record; link != nullptr; link = link->base) {
                if (link == candidate) {
                    onChain = true;
                    break;
                }
            }
            // The row is the class and the column the base, the same formula IsDerivedFrom uses;
            // the two must change together.
            gDerivationMatrix.Assign(j + n * i, onChain);
        }
    }
}

// Belongs after BuildClassTables, so that the callbacks can already use names and derivation
// tests.
void RunPostInitCallbacks() {
    if (gCallbackTable == nullptr)
        return;
    for (uint32_t i = 0; i < gCallbackTable->size(); ++i) {
        ClassCallback postInit = (*gCallbackTable)[i].postInit;
        if (postInit != nullptr)
            postInit();
    }
}

// Needs only the callback table, so after CleanupClassTables it does nothing.
void RunThirdCallbacks() {
    if (gCallbackTable == nullptr)
        return;
    for (uint32_t i = 0; i < gCallbackTable->size(); ++i) {
        ClassCallback third = (*gCallbackTable)[i].third;
        if (third != nullptr)
            third();
    }
}

// Callbacks run while the table and the ObjectId map still exist. Class records, names and the
// matrix are kept, so lookups and derivation tests still answer afterwards.
void CleanupClassTables() {
    if (gCallbackTable != nullptr) {
        for (uint32_t i = 0; i < gCallbackTable->size(); ++i) {
            ClassCallback cleanup = (*gCallbackTable)[i].cleanup;
            if (cleanup != nullptr)
                cleanup();
        }
        delete gCallbackTable;
        gCallbackTable = nullptr;
    }
    // Objects still listed are not destroyed here; the cleanup callbacks above could still find
    // them by id.
    DestroyObjectIdMap();
}

void ResetClassRegistry() {
    delete gCallbackTable;
    gCallbackTable = nullptr;
    // Cleared before the records, because the name keys point into the records' text.
    Names().clear();
    Classes().clear();
    gClassCount = 0;
    gDerivationMatrix.Resize(0, false);
    gRegisteredSet.Resize(0, false);
    // The old word pointer is stale after the Resize; a size of 0 makes IsDerivedFrom return
    // before it reads the null pointer.
    gClassDerivationWords = nullptr;
    gClassDerivationSize = 0;
}
