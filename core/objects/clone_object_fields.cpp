/*
 * Chains two of the class's own VisitFields overloads through a memory buffer, so a new field is
 * copied as soon as those overloads visit it. Each stage is checked before the next begins, and
 * PostLoad runs only on a target that consumed every byte.
 */
#include "core/objects/clone_object_fields.h"

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/log/log_service.h"
#include "services/serialization/serialization.h"

namespace {

// Ids as they are, and no owner back-references (see the header).
constexpr uint32_t kCloneTransferFlags = kTransferSkipOwnerBackReferences;
constexpr uint32_t kCloneInitialCapacity = 1024;

} // namespace

bool CloneObjectFields(BaseObject& source, BaseObject& target) {
    if (&source == &target)
        return true;
    // The native stream is read back by position, so another class would take these bytes for its
    // own fields.
    if (source.GetTypeId() != target.GetTypeId()) {
        LogMessageForObject(
            FormatToString("Cannot copy the fields of '%s' (class %s) into an object of class %s",
                           source.GetName(), GetClassName(source.GetTypeId()).c_str(),
                           GetClassName(target.GetTypeId()).c_str())
                .c_str(),
            0, __FILE__, __LINE__, kLogModeError, target.GetId());
        return false;
    }

    BufferedWriter writer;
    writer.OpenMemory(kCloneInitialCapacity);
    NativeWritePass write(writer, kCloneTransferFlags);
    source.VisitFields(write);
    // Returning here leaves the target untouched, since reading has not begun.
    if (writer.Failed()) {
        LogMessageForObject(
            FormatToString("Copying the fields of '%s': they could not be written", source.GetName()).c_str(),
            0, __FILE__, __LINE__, kLogModeInternal, source.GetId());
        return false;
    }

    BufferedReader reader;
    // The writer stays in scope until the function returns, so its bytes outlast the read.
    reader.OpenMemory(writer.Data(), writer.DataSize(), "object copy");
    NativeReadPass read(reader, kCloneTransferFlags);
    target.VisitFields(read);
    // Leftover bytes also count as failure. A name "ab" writes 4 + 2 bytes padded to 8; a read
    // without the alignment would stop at 6 and leave 2.
    if (reader.Failed() || reader.Remaining() != 0) {
        LogMessageForObject(
            FormatToString("Copying the fields of '%s': class %s does not read back what it wrote",
                           source.GetName(), GetClassName(source.GetTypeId()).c_str())
                .c_str(),
            0, __FILE__, __LINE__, kLogModeInternal, target.GetId());
        return false;
    }
    target.PostLoad(kPostLoadAfterRead);
    return true;
}
