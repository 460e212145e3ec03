#pragma once

#include "engine/file_system.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <optional>

// Why a file could not be made, with its full path.
struct TFileFailure
{
    QString sPath;
    QString sReason;
    bool bNoRoom = false; // the file system ran out of room for it
};

// How a file went: failed, left alone, or never begun for want of room; else written (in full
// unless a stop cut it short: then bytes are still to write).
struct TFileOutcome
{
    std::optional<TFileFailure> aFailure;
    bool bSkipped = false;
    // Left as it is because it is already the job's whole file (TJobServices::aLeaveAsItIs).
    bool bKept = false;
    bool bDiskFull = false;
    std::optional<TFileIdentity> aIdentity = std::nullopt; // which file was made, if told
};

// Whether a writer goes on: the front end has not stopped the job and, with several writers, no
// writer has ended it.
struct TGoOn
{
    const std::atomic<bool> &bCanContinue;
    const std::atomic<bool> *pEnded = nullptr;

    bool operator()() const
    {
        return bCanContinue.load() && (pEnded == nullptr || !pEnded->load());
    }
};

// Where a writer counts the bytes it puts out; may be empty.
using TByteSink = std::function<void(qint64)>;
