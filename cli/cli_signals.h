#pragma once

struct TJobFlags;

// SIGINT, SIGTERM and SIGHUP (Ctrl+C and Ctrl+Break on Windows) act like the window's stop, from
// the program's first moment on: the first one stops the job (StopJobOnSignal), or, come before
// the job began, lets it make nothing; a second one ends the program at once with status 130. A
// signal the program was started with ignored (nohup, a background job) stays ignored.
void InstallStopHandlers();

// The job a first stop signal ends: it clears flags.bCanContinue, so the job ends after the chunk
// it is writing; at once when a stop came before.
void StopJobOnSignal(TJobFlags &flags);

// Forgets the flags; the signals stay caught.
void ForgetJob();

// Whether a stop signal has arrived since the program began.
bool StopRequested();
