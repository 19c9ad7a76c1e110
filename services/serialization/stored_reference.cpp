/*
 * Holds the two mapping functions in process-wide pointers and calls through them, answering with
 * zeros while none is installed.
 */
#include "services/serialization/stored_reference.h"

// These texts become node names in the schema, so changing one changes the layout description.
const char* const kStoredReferenceFileIdName = "fileId";
const char* const kStoredReferencePathIdName = "pathId";
const char* const kStoredReferenceIntTypeName = "int32_id";

namespace {
StoredReferenceToIdFunction gToId = nullptr;
IdToStoredReferenceFunction gToReference = nullptr;
} // namespace

void InstallStoredReferenceMapping(StoredReferenceToIdFunction toId,
                                   IdToStoredReferenceFunction toReference) {
    gToId = toId;
    gToReference = toReference;
}

ObjectId MapStoredReferenceToId(const StoredReference& reference) {
    // Stays 0 if the installed function leaves the result untouched.
    ObjectId id = 0;
    if (gToId != nullptr)
        gToId(&reference, &id);
    return id;
}

StoredReference MapIdToStoredReference(ObjectId id) {
    StoredReference reference{0, 0};
    if (gToReference != nullptr)
        gToReference(id, &reference);
    return reference;
}
