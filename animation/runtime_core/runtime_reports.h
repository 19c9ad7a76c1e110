#pragma once
// Where the runtime core's reports go. Creation and validation run on the main thread, and there the
// core reports refusals once each through one sink; an animation-state component points the sink at
// its ReportRuntimeMessage for the calls it makes. Without a sink a report goes to the log.
// Per-frame operations never report.

#include <cstdint>

inline constexpr int32_t kRuntimeReportRigRefused = 1;
inline constexpr int32_t kRuntimeReportControllerRefused = 2;
inline constexpr int32_t kRuntimeReportOutOfMemory = 3; // a fixed text
inline constexpr int32_t kRuntimeReportClipRefused = 4;

inline constexpr const char* kRuntimeReportsSourceName = "runtime_reports.cpp";

using RuntimeReportSink = void (*)(void* context, int32_t kind, const char* text);

namespace AnimationRuntimeCore {

// Sets the sink (null: the log) and answers the previous one with its context.
void SetReportSink(RuntimeReportSink sink, void* context, RuntimeReportSink* previous = nullptr,
                   void** previousContext = nullptr);
void Report(int32_t kind, const char* text);

} // namespace AnimationRuntimeCore
