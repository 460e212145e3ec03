#pragma once

// The progress line of a run: the live line redrawn on a terminal, and the plain lines put out
// now and then where no terminal shows them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <deque>
#include <optional>
#include <utility>

struct TJobSettings;

// The live line is drawn again at most this often, and buffered lines wait at most this long.
inline constexpr qint64 kRedrawMilliseconds = 100;

// Columns a text takes on a terminal: wide (East Asian) characters two, combining marks none.
int DisplayColumns(const QString &sText);

// The longest start of sText that takes at most iColumns columns.
QString CutToColumns(const QString &sText, int iColumns);

// The width of the terminal behind stream, asked anew each time; COLUMNS or 80 when it cannot
// be told.
int TerminalWidth(FILE *stream);

// A run's counts as they are now, kept by the run's steps and read by its progress line.
struct TRunCounts
{
    qint64 iBytesWritten = 0;
    qint32 iFilesTotal = 0;
    qint32 iFilesDone = 0;
    qint32 iFilesEnded = 0;
    qint32 iFilesSkipped = 0;
    qint64 iSizesBefore = 0; // bytes of the files ended so far, as planned
    qint64 iCurrentSize = 0;
    bool bFileOpen = false; // a file has begun and not yet ended
    QString sCurrentName;
};

class TProgressLine
{
public:
    TProgressLine(const TJobSettings &settings, const TRunCounts &counts,
                  const QElapsedTimer &clock);

    // The live line goes to live (none when nullptr), wiping with ESC [K when bClearToEnd (a
    // "dumb" terminal does not).
    void SetLive(FILE *live, bool bClearToEnd)
    {
        aLive = live;
        bWipeToEnd = bClearToEnd;
    }
    // Plain lines are wanted now and then.
    void SetPlain(bool bWanted) { bPlainWanted = bWanted; }

    // Whether the line tells a rate: not for files made as holes, whose bytes are not written.
    void SetRateTold(bool bTold) { bRateTold = bTold; }

    // The job began: the clock was started anew.
    void Begin();

    // Draws the live line, at most every so often unless forced.
    void Draw(bool force);
    // Wipes the live line off the terminal.
    void Clear();
    // The plain line due now (or forced), if plain lines are wanted.
    std::optional<QByteArray> PlainLine(bool force);

private:
    // The facts of the progress line, without the current file's name.
    QString ProgressFacts(bool bPlain);
    qint64 TotalBytes(bool *bEstimate) const;
    qint64 RecentRate();

    const TJobSettings &aSettings;
    const TRunCounts &aCounts;
    const QElapsedTimer &aClock;
    FILE *aLive = nullptr;
    bool bWipeToEnd = true;
    bool bPlainWanted = false;
    bool bRateTold = true;
    qint64 iLastDraw = -1;
    qint64 iLastPlain = -1;
    int iLiveLength = 0; // columns of the live line on screen
    int iLastWidth = 0;  // the terminal's width at the last drawing, less one
    // (milliseconds, bytes written) of the last few seconds, for the rate.
    std::deque<std::pair<qint64, qint64>> aSamples;
};
