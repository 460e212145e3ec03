#include "engine/verify.h"

#include "engine/file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Bytes read at once: large enough for the disk, small enough to stay in the caches.
constexpr qint64 kReadLength = qint64(1) << 20;

qint64 FirstDifference(const char *a, const char *b, qint64 length)
{
    if (std::memcmp(a, b, size_t(length)) == 0)
        return -1;
    // The loop needs no bound because memcmp has already found a difference within length.
    qint64 i = 0;
    while (a[i] == b[i])
        ++i;
    return i;
}

TFileCheck Verdict(TFileVerdict verdict, const QString &sReason = QString())
{
    TFileCheck check;
    check.iVerdict = verdict;
    check.sReason = sReason;
    return check;
}

// Whether the job gives the file's bytes to compare with.
bool ComparesContent(const TExpectedFile &expected)
{
    return bool(expected.aContent) && expected.iSize.has_value();
}

// The first byte read that differs from the bytes the job gives, found a piece at a time.
class TContentComparison
{
public:
    explicit TContentComparison(const TExpectedFile &expected) : aExpected(expected)
    {
        if (ComparesContent(expected))
            aWanted = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    }

    // The piece read from offset on (at most kReadLength bytes).
    void Add(qint64 offset, const char *data, qint64 length)
    {
        if (!aWanted || iFirst >= 0)
            return;
        // Past the expected end, the first extra byte is the first difference.
        const qint64 comparable = std::clamp<qint64>(*aExpected.iSize - offset, 0, length);
        if (comparable > 0) {
            aExpected.aContent(offset, aWanted.get(), comparable);
            const qint64 at = FirstDifference(data, aWanted.get(), comparable);
            if (at >= 0)
                iFirst = offset + at;
        }
        if (iFirst < 0 && comparable < length)
            iFirst = offset + comparable;
    }

    // -1 while none differs.
    qint64 First() const { return iFirst; }

private:
    const TExpectedFile &aExpected;
    std::unique_ptr<char[]> aWanted;
    qint64 iFirst = -1;
};

// What reading a file whole found.
struct TReadFile
{
    bool bRead = false; // to its end and closed; else sReason tells why not
    QString sReason;
    qint64 iSize = 0;
    QByteArray aHex;
    qint64 iFirstDifference = -1; // where the job's bytes are known
};

// Reads the opened file to its end and closes it: its digest and how it differs from the job's
// bytes. A read gives what it has; only the end (0) or a failure ends the reading.
TReadFile ReadWhole(TInputFile &file, const TExpectedFile &expected)
{
    TReadFile read;
    TStreamHash hash(expected.iKind);
    TContentComparison comparison(expected);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    for (;;) {
        const qint64 got = file.Read(buffer.get(), kReadLength, &read.sReason);
        if (got < 0)
            return read;
        if (got == 0)
            break;
        hash.Add(buffer.get(), got);
        comparison.Add(read.iSize, buffer.get(), got);
        read.iSize += got;
    }
    if (!file.Close(&read.sReason))
        return read;
    read.bRead = true;
    read.aHex = hash.FinishHex();
    read.iFirstDifference = comparison.First();
    return read;
}

// Whether the bytes the job gives for the file have the manifest's digest.
bool JobBytesHaveTheDigest(const TExpectedFile &expected)
{
    TStreamHash hash(expected.iKind);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    for (qint64 offset = 0; offset < *expected.iSize; offset += kReadLength) {
        const qint64 length = std::min(kReadLength, *expected.iSize - offset);
        expected.aContent(offset, buffer.get(), length);
        hash.Add(buffer.get(), length);
    }
    return hash.FinishHex() == expected.aHex.toLower();
}

// The digest decides whether the file is good; the job only tells how a bad one differs.
TFileCheck Judge(const TReadFile &read, const TExpectedFile &expected)
{
    TFileCheck check;
    check.iSize = read.iSize;
    if (read.aHex == expected.aHex.toLower())
        return check;
    const bool bCompare = ComparesContent(expected);
    if (bCompare && !JobBytesHaveTheDigest(expected)) {
        check.iVerdict = TFileVerdict::Changed;
        check.bNotTheJobsFile = true;
        return check;
    }
    check.iFirstDifference = read.iFirstDifference;
    if (expected.iSize && read.iSize < *expected.iSize) {
        check.iVerdict = TFileVerdict::Short;
        if (bCompare && check.iFirstDifference < 0)
            check.iFirstDifference = read.iSize;
    } else if (expected.iSize && read.iSize > *expected.iSize) {
        check.iVerdict = TFileVerdict::Long;
    } else {
        check.iVerdict = TFileVerdict::Changed;
    }
    return check;
}

} // namespace

QString VerdictName(TFileVerdict verdict)
{
    switch (verdict) {
    case TFileVerdict::Good:
        return QStringLiteral("good");
    case TFileVerdict::Missing:
        return QStringLiteral("missing");
    case TFileVerdict::Unreadable:
        return QStringLiteral("unreadable");
    case TFileVerdict::Short:
        return QStringLiteral("short");
    case TFileVerdict::Long:
        return QStringLiteral("long");
    case TFileVerdict::Changed:
        return QStringLiteral("changed");
    case TFileVerdict::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

TFileCheck CheckOpened(TOpenedInput opened, const TExpectedFile &expected)
{
    switch (opened.iState) {
    case TInputState::Opened:
        break;
    case TInputState::Missing:
        return Verdict(TFileVerdict::Missing);
    case TInputState::Outside:
        return Verdict(TFileVerdict::Refused, opened.sReason);
    case TInputState::NotRegular:
    case TInputState::Failed:
        return Verdict(TFileVerdict::Unreadable, opened.sReason);
    }
    if (!opened.aFile)
        return Verdict(TFileVerdict::Unreadable, opened.sReason);
    const TReadFile read = ReadWhole(*opened.aFile, expected);
    if (!read.bRead)
        return Verdict(TFileVerdict::Unreadable, read.sReason);
    return Judge(read, expected);
}

TFileCheck CheckFile(const TExpectedFile &expected, TFileSystem &fs)
{
    return CheckOpened(fs.OpenInputFile(expected.sPath), expected);
}
