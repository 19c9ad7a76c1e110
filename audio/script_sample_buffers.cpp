#include "audio/script_sample_buffers.h"

#include "services/script_runtime/script_array.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"

namespace {

// A script float array of size elements held by a handle; nothing when the run time has no float
// class or refuses the array (a size that is not positive makes no array either).
void MakeFloatArray(int32_t size, void*& array, uint32_t& handle) {
    if (size <= 0)
        return;
    array = ScriptArrayNew(ScriptType::Find(kScriptCoreNamespace, kScriptFloatTypeName),
                           static_cast<uint32_t>(size));
    if (array != nullptr)
        handle = ScriptHandleNew(array);
}

// The array with its length set to count; the run time only shortens or restores an array, so a
// count beyond the size it was made with gets nothing.
void* ArrayOfLength(void* array, int32_t size, int32_t count) {
    if (array == nullptr || count < 0 || count > size)
        return nullptr;
    const uint32_t length = static_cast<uint32_t>(count);
    if (ScriptArrayLength(array) != length && !ScriptArraySetLength(array, length))
        return nullptr;
    return array;
}

} // namespace

ScriptSampleBuffers::ScriptSampleBuffers(int32_t firstSize, int32_t secondSize)
    : firstSize_(firstSize), secondSize_(secondSize) {
    MakeFloatArray(firstSize_, first_, firstHandle_);
    MakeFloatArray(secondSize_, second_, secondHandle_);
}

ScriptSampleBuffers::~ScriptSampleBuffers() {
    ScriptHandleFree(secondHandle_);
    ScriptHandleFree(firstHandle_);
}

void* ScriptSampleBuffers::GetFirst(int32_t count) {
    return ArrayOfLength(first_, firstSize_, count);
}

void* ScriptSampleBuffers::GetSecond(int32_t count) {
    return ArrayOfLength(second_, secondSize_, count);
}

bool ScriptSampleBuffers::IsValid() const {
    return first_ != nullptr && second_ != nullptr;
}
