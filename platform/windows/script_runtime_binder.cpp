/*
 * Loads the script run-time library, fills the shared entry table from its exports and starts the
 * run time with the process's own command line. BindScriptRuntime goes strictly in that order, and
 * a failure at any of these stages releases what was loaded. UnbindScriptRuntime reverses it, and
 * also runs at the start of each bind, so at most one library is held.
 */
#include "platform/windows/script_runtime_binder.h"

#include <cstring>

#include "platform/windows/windows_config.h"

#include <shellapi.h>

#include "core/memory/memory_system.h"
#include "platform/windows/log_lines.h"
#include "platform/windows/utf_conversion.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

// An argument whose UTF-8 form does not fit becomes the empty text.
constexpr int kArgumentBufferBytes = 999;

// The entries are cleared while the library is still loaded. Setting the module to null afterwards
// makes a repeated call harmless, as when nothing has been bound yet.
void ReleaseLibrary() {
    ClearScriptRuntimeEntries();
    if (gScriptRuntimeEntryTable.module) {
        FreeLibrary(static_cast<HMODULE>(gScriptRuntimeEntryTable.module));
        gScriptRuntimeEntryTable.module = nullptr;
    }
}

// Answers null when the allocation fails; the caller then substitutes an empty text. The copy
// belongs to the caller, who frees it under the same memory category.
char* CopyArgument(const char* text) {
    const size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(
        MemorySystem::Allocate(static_cast<uint32_t>(size), 4, kMemCategoryString, 0, __FILE__, __LINE__));
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

} // namespace

// True means that every entry was found and the run time started. Even a call that fails ends the
// earlier binding.
bool BindScriptRuntime(int32_t options, const CoreString& root, const CoreString& libraryPath, int32_t,
                       int32_t extra) {
    // The table holds one module: an earlier binding is released first, or its handle would be
    // lost with the library still loaded.
    UnbindScriptRuntime();
    CoreWideString widePath;
    Utf8PathToWindowsPath(libraryPath, widePath);
    HMODULE module = LoadLibraryW(widePath.c_str());
    if (!module) {
        LogPrintf("Cannot load the script run-time library %s (error %lu)", libraryPath.c_str(),
                  static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // Stored before the entries are looked up, because ReleaseLibrary finds the module to free
    // through the table.
    gScriptRuntimeEntryTable.module = module;

    bool complete = true;
    // The loop does not stop at the first missing entry, so the log names all of them before the
    // bind fails.
    for (int slot = 0; slot < kScriptRuntimeEntryCount; ++slot) {
        FARPROC entry = GetProcAddress(module, ScriptRuntimeEntryName(slot));
        gScriptRuntimeEntryTable.slots[slot] = reinterpret_cast<void*>(entry);
        if (!entry) {
            LogPrintf("%s", ScriptRuntimeEntryMissingMessage(slot));
            complete = false;
        }
    }
    if (!complete) {
        ReleaseLibrary();
        return false;
    }

    int count = 0;
    LPWSTR* wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without a parsed command line the run time is still started, with no arguments.
    if (!wideArguments)
        count = 0;
    char** arguments = nullptr;
    if (count > 0) {
        // Zeroed, so that each slot is null until its copy is made.
        arguments = static_cast<char**>(MemorySystem::AllocateZeroed(
            static_cast<uint32_t>(count), sizeof(char*), 4, kMemCategoryString, 0, __FILE__, __LINE__));
        if (!arguments)
            count = 0;
    }
    for (int i = 0; i < count; ++i) {
        char buffer[kArgumentBufferBytes];
        buffer[0] = '\0';
        // The length -1 includes the terminator in the conversion, so 998 bytes of text just fit,
        // while 999 would need 1000 and the argument becomes empty.
        const int written = WideCharToMultiByte(65001, 0, wideArguments[i], -1, buffer, kArgumentBufferBytes,
                                                nullptr, nullptr);
        // A conversion that ran out of room may have left part of the text behind.
        if (written <= 0)
            buffer[0] = '\0';
        buffer[kArgumentBufferBytes - 1] = '\0';
        arguments[i] = CopyArgument(buffer);
    }
    if (wideArguments)
        LocalFree(wideArguments);

    // An argument whose copy failed is handed on as the empty text.
    char empty[1] = {'\0'};
    for (int i = 0; i < count; ++i) {
        if (!arguments[i])
            arguments[i] = empty;
    }

    // The arguments are freed right after this call, so they are valid only while it runs.
    const bool started = ScriptRuntimeStart(options, CoreString(root), count, arguments, extra);

    for (int i = 0; i < count; ++i) {
        // The shared empty text lives on the stack and must not reach Deallocate.
        if (arguments[i] != empty)
            MemorySystem::Deallocate(arguments[i], kMemCategoryString);
    }
    if (arguments)
        MemorySystem::Deallocate(arguments, kMemCategoryString);

    if (!started) {
        LogPrintf("The script run time did not start");
        // The run time is forgotten before its library is unloaded, the same order as in
        // UnbindScriptRuntime.
        ScriptRuntimeForget();
        ReleaseLibrary();
        return false;
    }
    return true;
}

void UnbindScriptRuntime() {
    ScriptRuntimeForget();
    ReleaseLibrary();
}
