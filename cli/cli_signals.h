#pragma once

struct TJobFlags;

// SIGINT and SIGTERM (Ctrl+C and Ctrl+Break on Windows) act like the window's stop: the first one
// clears flags.bCanContinue, so the job ends after the chunk it is writing; a second one ends the
// program at once with status 130.
void InstallStopHandlers(TJobFlags &flags);

// Puts the default handlers back and forgets the flags.
void RemoveStopHandlers();

// Whether a stop signal has arrived since InstallStopHandlers.
bool StopRequested();
