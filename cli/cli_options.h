#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// What the generated files contain.
enum class TCliContent
{
    Zero,
    Letter,
    Letters,
    RandomBytes
};

// How the size of each file is chosen.
enum class TCliSizeMode
{
    Same,
    Growing,
    Random
};

// The validated settings of one command-line run.
struct TCliOptions
{
    qint32 iCount = 1;
    TCliSizeMode iSizeMode = TCliSizeMode::Same;
    qint32 iSize = 1;       // same size, in units
    qint32 iGrowStart = 1;  // growing: first size, in units
    qint32 iGrowStep = 1;   // growing: added after each file, in units
    qint32 iRandomLow = 1;  // random: one bound, in units
    qint32 iRandomHigh = 1; // random: the other bound, in units
    int iUnitIndex = 2;     // 0 bytes, 1 KiB, 2 MiB, 3 GiB
    TCliContent iContent = TCliContent::Zero;
    QChar sLetter = QLatin1Char('A');
    QString sTemplate = QStringLiteral("File%s.txt");
    quint16 iNaming = 0; // 0 ordinal, 1 size appended, 2 random string appended
    std::optional<quint64> iSeed;
    bool bJson = false;
    bool bQuiet = false;
    QString sFolder; // absolute target folder
};

enum class TCliParseKind
{
    Run,
    Help,
    Version,
    Error
};

struct TCliParseResult
{
    TCliParseKind iKind = TCliParseKind::Error;
    TCliOptions aOptions;
    QString sText; // the help text, the version line or the one error line
};

// The program's name as it shows in messages.
inline constexpr char kCliProgramName[] = "plenwick-cli";

// Reads the whole command line (arguments[0] is the program). A relative or omitted folder is
// taken from sCurrentFolder; an empty sCurrentFolder (it could not be had) refuses them.
// Touches nothing on disk.
TCliParseResult ParseCliArguments(const QStringList &arguments, const QString &sCurrentFolder);

// The error line for the first argument that the file-name encoding would change on its way in
// (bytes that are not valid UTF-8, say), which would then name another file or folder; empty
// when every argument is read unchanged.
QString UnreadableArgumentError(const QList<QByteArray> &rawArguments);

// The current folder, or empty when the system cannot tell it (it was deleted, for one).
QString CurrentFolder();

// The --help text, with examples.
QString CliHelpText();

// The --version line.
QString CliVersionText();
