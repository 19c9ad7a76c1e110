/*
 * Prints verdicts and rows to stdout and ends the process on a wrong result, so callers need no
 * error path but must check before they report.
 */
#include "bench/bench_support/bench_verdict.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void PrintVerdict(bool met) {
    std::printf("  %s\n", met ? "met" : "MISSED");
}

void RequireCorrect(bool correct, const char* format, ...) {
    if (correct)
        return;
    // The figures printed so far go out first, so that the message follows them.
    std::fflush(stdout);
    std::fprintf(stderr, "\n*** WRONG RESULT: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, ". No figure is printed for it. ***\n\n");
    std::exit(1);
}

void ReportAgainstAnchor(const char* what, double ns, const char* anchor, double anchorNs, double maxNs,
                         double minSpeedUp) {
    // An anchor of 300 ns against 50 ns gives 6x.
    const double speedUp = anchorNs / ns;
    std::printf("%-34s %7.2f ns   %s %7.2f ns   %5.2fx   target <= %.0f ns", what, ns, anchor, anchorNs,
                speedUp, maxNs);
    if (minSpeedUp > 0.0)
        std::printf(" and >= %.1fx", minSpeedUp);
    // With maxNs 60 and minSpeedUp 5 that row is met; both limits are inclusive.
    PrintVerdict(ns <= maxNs && (minSpeedUp <= 0.0 || speedUp >= minSpeedUp));
}
