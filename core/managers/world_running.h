#pragma once
// The process-wide world-running flag: set by the application while the world plays. Clip
// players, animation-state components and sound emitters test it before they start playing on
// their own.

bool IsWorldRunning();
// The application's setter (and so its choice of the starting value; the flag is clear until it
// is set).
void SetWorldRunning(bool running);
