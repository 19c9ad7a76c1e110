/*
 * Formats text through a bounded stack buffer and uses that to append one statistics line for each
 * allocator registered with the memory system.
 */
#include "core/memory/allocation_report.h"

#include "core/memory/base_allocator.h"
#include "core/memory/memory_system.h"
#include "services/log/log_service.h"

namespace {
constexpr size_t kFormatBufferBytes = 10240;
const char kStatsHeading[] = "Allocator stats:\n";
// sizeof also counts the terminating zero, hence the minus 1.
static_assert(sizeof(kStatsHeading) - 1 == 17, "the statistics heading has 17 characters");
} // namespace

CoreString& FormatStringArgs(CoreString& out, const char* format, va_list args) {
    char buffer[kFormatBufferBytes];
    FormatBounded(buffer, sizeof(buffer), format, args);
    // Move assignment carries the allocator along, so out changes to the formatted-text category
    // before the text is stored, whatever category it had.
    out = CoreString(CategoryStlAllocator<char>(kMemCategoryFormattedText));
    out.assign(buffer);
    return out;
}

CoreString& FormatString(CoreString& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatStringArgs(out, format, args);
    va_end(args);
    return out;
}

void AppendAllocatorStats(CoreString& report) {
    MemorySystem& system = MemorySystem::Instance();
    report += kStatsHeading;
    for (int i = 0; i < MemorySystem::kMaxAllocators; ++i) {
        BaseAllocator* allocator = system.AllocatorAt(i);
        // Slots may be empty, and those get no line.
        if (allocator == nullptr)
            continue;
        // Formatting replaces its target, so each line needs its own string; writing straight into
        // report would erase the earlier text.
        CoreString line{CategoryStlAllocator<char>(kMemCategoryFormattedText)};
        FormatString(line, "  %s: requested %u bytes, used %u bytes, reserved %u bytes\n",
                     allocator->GetName(), allocator->GetRequestedBytes(), allocator->GetUsedBytes(),
                     allocator->GetReservedBytes());
        report += line;
    }
}
