#pragma once
// What every benchmark prints besides its figures: the verdict on each target, and the stop on a
// wrong result.
//
// A line that carries a target ends in "met" or "MISSED". A result is checked before its figure is
// printed; a wrong one ends the program with a failure and a message naming it, so that a run which
// did less work than it claims (and looks faster for it) never yields a figure.

// Ends the current line with the verdict on its target.
void PrintVerdict(bool met);

// Stops the program (exit status 1) when a checked result is wrong; the message, printf-style,
// names the result.
void RequireCorrect(bool correct, const char* format, ...);

// One row of nanoseconds per operation against the anchor measured in the same run, with its
// target: at most maxNs and, when minSpeedUp is not 0, at least minSpeedUp times the anchor's
// speed.
void ReportAgainstAnchor(const char* what, double ns, const char* anchor, double anchorNs, double maxNs,
                         double minSpeedUp);
