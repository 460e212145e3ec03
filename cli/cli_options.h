#pragma once

#include "cli/fill_target.h"
#include "engine/file_hash.h"
#include "engine/generation_job.h"
#include "engine/io_engine.h"
#include "engine/job_settings.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The validated settings of one command-line run: the job's own settings, filled straight from
// the options, and what the command line adds around them.
struct TCliOptions
{
    TJobSettings aSettings = DefaultCliSettings();
    std::optional<quint64> iSeed;
    bool bJson = false;
    bool bQuiet = false;
    bool bVerbose = false;        // a line for every file, wherever the output goes
    bool bNoClobber = false;      // a file already there is left alone and reported skipped
    bool bResume = false;         // a whole file already there is kept, any other made again
    bool bAllowSameNames = false; // a job whose files share a name runs anyway
    bool bDryRun = false;         // only what would be made is shown
    bool bProgress = false; // a plain progress line on stderr now and then, off a terminal too
    QString sManifest;      // absolute path of the manifest to write; empty: none
    // The hash of the manifest and the JSON lines; set by --hash, or SHA-256 for a manifest.
    std::optional<THashKind> iHash;
    TAllocation iAllocation = TAllocation::Write; // how each file's space is had
    qint32 iWriters = 1;                          // files written at once
    // When the files are synced; unset: at the end with a manifest, else left to the system.
    std::optional<TSyncMode> iSync;
    // How the files are written: the back end by name (--io) and direct I/O (--direct).
    TIoSettings aIo;
    // Set: the count and sizes are found when the run starts, from the free space of FOLDER's
    // file system.
    std::optional<TFillTarget> aFill;
    bool bStdout = false; // the one file's bytes go to standard output; no folder is touched

    // The job settings a run starts from: one file of 1 MiB of zero bytes.
    static TJobSettings DefaultCliSettings();

    friend bool operator==(const TCliOptions &, const TCliOptions &) = default;
};

enum class TCliParseKind
{
    Run,
    Help,
    Version,
    Error,
    Usage // no FOLDER: the lines that say so go to the error output
};

struct TCliParseResult
{
    TCliParseKind iKind = TCliParseKind::Error;
    TCliOptions aOptions;
    QString sText; // the help text, the version line, the one error line or the usage lines
    // An error of an option that could not be read (misspelt, ambiguous, without its value): the
    // line is followed by CliTryHelpLine's when told.
    bool bPointToHelp = false;
};

// The options of a run that shape the files it makes (their number, sizes, names, folders and
// content), for a command that checks those files to take them as the run did.
QList<QCommandLineOption> JobShapeOptions();

// The options' help lines, as the run's help shows them, from the column iHelpColumn.
QString JobShapeHelpLines(int iHelpColumn);

// The settings of the files made by a run with these options (JobShapeOptions' only, as the run
// takes them) and its --seed, read as the run reads them, with the file streams of
// that seed; nullopt with the reason in *sWhy when they are refused or --seed is missing.
std::optional<TJobSettings> ReadJobShape(const QStringList &options, QString *sWhy);

// The program's name as it shows in messages.
inline constexpr char kCliProgramName[] = "plenwick-cli";

// Reads the whole command line (arguments[0] is the program). A relative folder is taken from
// sCurrentFolder; an empty sCurrentFolder (it could not be had) refuses it. Without a folder the
// result is the usage. --shard auto reads the launcher's variables from environment. Touches
// nothing on disk.
TCliParseResult ParseCliArguments(const QStringList &arguments, const QString &sCurrentFolder,
                                  const QMap<QString, QString> &environment = {});

// The error line for the first argument that the file-name encoding would change on its way in
// (bytes that are not valid UTF-8, say), which would then name another file or folder; empty
// when every argument is read unchanged.
QString UnreadableArgumentError(const QList<QByteArray> &rawArguments);

// The current folder, or empty when the system cannot tell it (it was deleted, for one).
QString CurrentFolder();

// The --help text, made from the option table, with examples.
QString CliHelpText();

// The word that, alone after the program's name, prints CliCompletionChoices' lines: for the
// shell completions, not for users, so the help does not name it.
inline constexpr char kCompletionChoicesWord[] = "--completion-choices";

// The words each option that takes one of a fixed set may be given, one option a line: its
// names ("-c --content"), a tab, then the words, blank-separated ("letter:" wants a letter
// after it).
QString CliCompletionChoices();

// What is shown when FOLDER is missing: that it is, and where to read more.
QString CliUsageText();

// The line that points to --help after a refusal: "Try 'plenwick-cli --help' for more
// information."
QString CliTryHelpLine();

// The --version text: the program, its version, copyright and licence, without the last line
// break.
QString CliVersionText();

// The program's version alone ("1.0.2"), as the manifest's first line names it.
QByteArray CliVersionNumber();
