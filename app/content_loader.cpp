#include "app/content_loader.h"

#include "core/objects/object_registry.h"
#include "services/asset_store/serialized_file_format.h"
#include "services/asset_store/serialized_file_store.h"

bool LoadContentFile(SerializedFileStore& store, const char* path, LoadedContentFile& file) {
    file = LoadedContentFile();
    file.path = path;
    // The store keeps its parsed tables to itself; the object list and the byte order are read
    // from the file's own header and object table, which the same checking reader parses.
    SerializedFileContents contents;
    if (!ReadSerializedFile(path, contents))
        return false;
    file.fileNumber = store.OpenFile(path);
    if (file.fileNumber == 0)
        return false;
    file.otherByteOrder = contents.swapped;
    for (const StoredObjectRecord& record : contents.objects) {
        const ObjectId id = store.IdForStoredObject(file.fileNumber, record.pathId);
        file.objects.push_back(id != 0 ? FindObjectById(id) : nullptr);
    }
    return true;
}
