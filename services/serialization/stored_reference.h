#pragma once
// The stored form of an object reference, {file id, path id}, and the mapping between stored
// references and ObjectIds that read and write passes use when kTransferMapReferences is set.
//
// The mapping goes to the object store (services/asset_store). The store installs the two
// functions below when it becomes the current store, so this library does not depend on it.

#include <cstdint>

using ObjectId = int32_t;
using TypeId = int32_t;

struct StoredReference {
    int32_t fileId;
    int32_t pathId;
};
static_assert(sizeof(StoredReference) == 8, "a stored reference is two 32-bit words");

// Field and type names of the two integers of every stored reference (schema and tolerant passes).
// Shared visitors use the same texts so that every reference has one stored form.
extern const char* const kStoredReferenceFileIdName;  // "fileId"
extern const char* const kStoredReferencePathIdName;  // "pathId"
extern const char* const kStoredReferenceIntTypeName; // "int32_id": the integer type of reference ids

using StoredReferenceToIdFunction = void (*)(const StoredReference* reference, ObjectId* result);
using IdToStoredReferenceFunction = void (*)(ObjectId id, StoredReference* reference);

// Installed by the object store; null functions restore the default (no store: every reference maps
// to id 0 and every id to {0, 0}).
void InstallStoredReferenceMapping(StoredReferenceToIdFunction toId, IdToStoredReferenceFunction toReference);

// What the passes call for a reference when kTransferMapReferences is set.
ObjectId MapStoredReferenceToId(const StoredReference& reference);
StoredReference MapIdToStoredReference(ObjectId id);
