/*
 * Hands each report to the one installed sink together with its context, or to the log as a
 * warning when there is none.
 */
#include "animation/runtime_core/runtime_reports.h"

#include "services/log/log_service.h"

namespace {

RuntimeReportSink gSink = nullptr;
void* gSinkContext = nullptr;

} // namespace

namespace AnimationRuntimeCore {

void SetReportSink(RuntimeReportSink sink, void* context, RuntimeReportSink* previous,
                   void** previousContext) {
    // The old pair is handed out before it is overwritten, so that the caller can put it back
    // later.
    if (previous != nullptr) {
        *previous = gSink;
    }
    if (previousContext != nullptr) {
        *previousContext = gSinkContext;
    }
    gSink = sink;
    gSinkContext = context;
}

void Report(int32_t kind, const char* text) {
    if (gSink != nullptr) {
        gSink(gSinkContext, kind, text != nullptr ? text : "");
        return;
    }
    LogMessage(text != nullptr ? text : "", 0, kRuntimeReportsSourceName, __LINE__, kLogModeWarning, 0, 0);
}

} // namespace AnimationRuntimeCore
