#pragma once

#include "cli/option_table.h"
#include "engine/job_settings.h"

#include <QString>
#include <QStringList>
#include <optional>

// What `plenwick-cli verify` was asked to do.
struct TVerifyOptions
{
    QString sManifest;
    QString sFolder;           // the names are below it; by default the manifest's own folder
    bool bFolderGiven = false; // else a manifest read from a pipe takes the current folder
    int iJobs = 0;             // readers at once; 0: one per core
    bool bJson = false;
    bool bQuiet = false;   // only the bad files and errors
    bool bVerbose = false; // good files too
    bool bStrict = false;  // an improperly formatted line refuses the manifest
    // The files as the run with the options given and its seed made them: sizes and bytes.
    std::optional<TJobSettings> aJob{};

    friend bool operator==(const TVerifyOptions &, const TVerifyOptions &) = default;
};

using TVerifyParseKind = TCommandParseKind;
using TVerifyParseResult = TCommandParseResult<TVerifyOptions>;

// The word after the program that starts the check of a manifest.
inline constexpr char kVerifyCommand[] = "verify";

// Reads the arguments after the word verify (arguments[0] is that word). Touches nothing.
TVerifyParseResult ParseVerifyArguments(const QStringList &arguments);

// The verify --help text, made from its option table.
QString VerifyHelpText();

// The whole verify command (arguments[0] is the word verify): reads the manifest, checks every
// file it names and returns the exit status.
int RunVerify(const QStringList &arguments);
