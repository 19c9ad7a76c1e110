#include "audio/script_sample_buffers.h"

#include "services/script_runtime/script_array.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"

// Nothing when the run time has no float class or refuses the array (a size that is not positive
// makes no array either).
ScriptFloatArray::ScriptFloatArray(int32_t size) : size_(size) {
    if (size <= 0)
        return;
    array_ = ScriptArrayNew(ScriptType::Find(kScriptCoreNamespace, kScriptFloatTypeName),
                            static_cast<uint32_t>(size));
    if (array_ == nullptr)
        return;
    handle_ = ScriptHandleNew(array_);
}

ScriptFloatArray::~ScriptFloatArray() {
    ScriptHandleFree(handle_);
}

// The run time only shortens or restores an array, so a count beyond the size it was made with
// gets nothing.
void* ScriptFloatArray::Get(int32_t count) {
    if (array_ == nullptr || count < 0 || count > size_)
        return nullptr;
    const uint32_t length = static_cast<uint32_t>(count);
    if (ScriptArrayLength(array_) != length && !ScriptArraySetLength(array_, length))
        return nullptr;
    return array_;
}

ScriptSampleBuffers::ScriptSampleBuffers(int32_t firstSize, int32_t secondSize)
    : first_(firstSize), second_(secondSize) {}
