/*
 * Holds the current object store and, while one is set, routes stored-reference mapping to it;
 * each callback makes a fresh AssetStore and so uses the store current at that moment.
 */
#include "services/asset_store/asset_store.h"

namespace {
ObjectStore* gCurrentStore = nullptr;

void CurrentStoredReferenceToId(const StoredReference* reference, ObjectId* result) {
    AssetStore().StoredReferenceToId(reference, result);
}

void CurrentIdToStoredReference(ObjectId id, StoredReference* reference) {
    AssetStore().IdToStoredReference(id, reference);
}
} // namespace

void SetCurrentObjectStore(ObjectStore* store) {
    // Only the pointer is kept, so the store must stay alive until it is replaced or cleared with
    // null.
    gCurrentStore = store;
    if (store != nullptr)
        InstallStoredReferenceMapping(&CurrentStoredReferenceToId, &CurrentIdToStoredReference);
    else
        InstallStoredReferenceMapping(nullptr, nullptr);
}

ObjectStore* CurrentObjectStore() {
    return gCurrentStore;
}
