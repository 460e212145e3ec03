#pragma once

#include <QString>

struct TFileOutcome;
struct TGenerationJob;

// What became of a file, as its row tells it. Its text (FileStatusText) is what the row shows.
enum class TFileStatus
{
    None,      // not told yet
    Done,      // "Done"
    Cancelled, // "Cancelled": a stop cut it short or came before it
    Failed,    // "Failed"
    Skipped,   // "Skipped": something was at its name and was left as it is
    NoRoom,    // "Cancelled": the free space did not let it begin
};

// How a file that a stop came near is told.
enum class TStatusRule
{
    // The window's: "Done" while the job goes on, "Cancelled" once it was stopped, whatever the
    // file got of its bytes.
    WhileGoingOn,
    // The command line's, whatever the writers: by what is on disk. A file written whole is
    // "Done", even when the stop came while it was written; a file cut short is "Cancelled".
    WhatIsOnDisk,
};

// The text a row shows for status.
QString FileStatusText(TFileStatus status);

// The job's current file's status, its type and its text together.
void SetFileStatus(TGenerationJob &job, TFileStatus status);

// Sets the status of the job's current file once it has ended as outcome tells, by rule; goesOn:
// the job was not stopped when it ended. Returns it.
TFileStatus SetEndedFileStatus(TGenerationJob &job, const TFileOutcome &outcome, TStatusRule rule,
                               bool goesOn);
