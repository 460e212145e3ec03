/*
 * Output files are handed out wrapped in a TRecordingFile, which passes each Write and Close on to
 * the inner file and then adds the outcome to its entry in m_records. Afterwards
 * CheckRecordsOnDisk reads the files back and compares their facts with those gathered while
 * writing. The records are shared between threads under m_mutex, while the byte and open-file
 * counters are atomics that can be read without it.
 */
#include "tests/support/recording_file_system.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <map>

void TByteFacts::Add(const char *data, qint64 length)
{
    for (qint64 i = 0; i < length; ++i) {
        const uchar byte = uchar(data[i]);
        iDigest = (iDigest ^ byte) * 0x100000001B3ULL;
        if (bManyRuns)
            continue;
        // The last run stays open between calls, so "aa" then "ab" gives the runs a×3, b×1, just
        // as "aaab" at once would. Facts therefore don't depend on how a stream was cut into
        // pieces, which the comparison with FactsOfFile relies on.
        if (!aRuns.empty() && aRuns.back().iByte == byte) {
            ++aRuns.back().iLength;
        } else if (aRuns.size() < kMostRuns) {
            aRuns.push_back({byte, 1});
        } else {
            // The start of a 65th run ends run keeping; from then on equality rests on length and
            // digest.
            bManyRuns = true;
            aRuns.clear();
        }
    }
    iLength += length;
}

bool TByteFacts::AllAre(char byte) const
{
    // aRuns is also empty after the runs were dropped, so bManyRuns has to be tested first or a
    // mixed stream would pass as an empty one.
    return !bManyRuns &&
           (aRuns.empty() || (aRuns.size() == 1 && aRuns.front().iByte == uchar(byte)));
}

QString TByteFacts::Text() const
{
    return QStringLiteral("%1 bytes, %2 runs, digest 0x%3")
        .arg(iLength)
        .arg(bManyRuns ? QStringLiteral("many") : QString::number(aRuns.size()))
        .arg(iDigest, 16, 16, QLatin1Char('0'));
}

std::optional<TByteFacts> FactsOfFile(const QString &sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TByteFacts facts;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        // An error part-way discards the facts gathered so far; a prefix is never returned as if
        // it were the whole file.
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return facts;
        facts.Add(piece.constData(), got);
    }
}

QString CheckRecordsOnDisk(const std::vector<TFileRecord> &records, size_t first, size_t end,
                           int &iChecked)
{
    std::map<QString, size_t> last;
    for (size_t i = first; i < end; ++i) {
        const TFileRecord &record = records[i];
        // This holds for replaced files too, so it is checked here, before the map narrows the
        // records to one per path.
        if (record.bCreated && record.iCloses != 1)
            return record.sPath + QStringLiteral(": closed %1 times").arg(record.iCloses);
        // A later index overwrites an earlier one: if records 0 and 2 share a path, only 2 is
        // compared with the disk.
        last[record.sPath] = i;
    }
    for (const auto &[sPath, index] : last) {
        const TFileRecord &record = records[index];
        // When the last attempt at a path gave no file, the path is skipped, even if an earlier
        // attempt succeeded.
        if (!record.bCreated)
            continue;
        ++iChecked;
        const QFileInfo info(sPath);
        // isFile() follows links, so a link to a regular file needs the second test to be refused.
        if (!info.isFile() || info.isSymLink())
            return sPath + QStringLiteral(": no regular file on disk");
        const std::optional<TByteFacts> onDisk = FactsOfFile(sPath);
        if (!onDisk)
            return sPath + QStringLiteral(": cannot be read");
        if (*onDisk != record.aWritten)
            return sPath + QStringLiteral(": on disk ") + onDisk->Text() +
                   QStringLiteral("; written ") + record.aWritten.Text();
    }
    return QString();
}

class TRecordingFileSystem::TRecordingFile final : public TOutputFile
{
public:
    TRecordingFile(TRecordingFileSystem &fs, size_t index, std::unique_ptr<TOutputFile> file)
        : m_fs(fs), m_index(index), m_file(std::move(file))
    {
    }
    ~TRecordingFile() override
    {
        // A file dropped without Close() still leaves the open count, but its iCloses stays 0,
        // which CheckRecordsOnDisk reports.
        if (!m_bClosed)
            --m_fs.iOpen;
    }
    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        const bool ok = m_file->Write(data, length, sReason);
        // Only bytes that went out are recorded. The bound keeps the count inside the buffer: for
        // a length of 100, a reported -1 becomes 0 and 130 becomes 100.
        const qint64 written =
            qBound<qint64>(0, ok ? length : m_file->WrittenBeforeFailure(), length);
        m_fs.iBytesWritten += written;
        std::lock_guard<std::mutex> lock(m_fs.m_mutex);
        TFileRecord &record = m_fs.m_records[m_index];
        record.aWritten.Add(data, written);
        record.bWriteFailed = record.bWriteFailed || !ok;
        return ok;
    }
    qint64 WrittenBeforeFailure() const override { return m_file->WrittenBeforeFailure(); }
    bool Close(QString *sReason) override
    {
        const bool ok = m_file->Close(sReason);
        {
            std::lock_guard<std::mutex> lock(m_fs.m_mutex);
            TFileRecord &record = m_fs.m_records[m_index];
            // Repeated calls are all counted here, while m_bClosed below lets iOpen drop just once
            // per file.
            ++record.iCloses;
            record.bCloseFailed = record.bCloseFailed || !ok;
        }
        if (!m_bClosed) {
            m_bClosed = true;
            --m_fs.iOpen;
        }
        return ok;
    }

private:
    TRecordingFileSystem &m_fs;
    // An index stays valid when push_back moves the records to new storage; a pointer or reference
    // kept here would not.
    size_t m_index;
    std::unique_ptr<TOutputFile> m_file;
    bool m_bClosed = false;
};

std::vector<TFileRecord> TRecordingFileSystem::Records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

// Live TRecordingFiles still index this vector, so clear it only after their last Write and Close.
// The counters keep their values.
void TRecordingFileSystem::ClearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

size_t TRecordingFileSystem::RecordCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

std::unique_ptr<TOutputFile> TRecordingFileSystem::CreateOutputFile(const QString &sPath,
                                                                    QString *sReason)
{
    std::unique_ptr<TOutputFile> file = Inner().CreateOutputFile(sPath, sReason);
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_records.size();
        TFileRecord record;
        record.sPath = sPath;
        // A refused creation gets a record as well, with bCreated false.
        record.bCreated = file != nullptr;
        m_records.push_back(record);
    }
    if (!file)
        return file;
    const int open = ++iOpen;
    int most = iMostOpen.load();
    // A failed exchange reloads most, so the loop ends once another thread has stored a peak at
    // least as high: with open 3 and most 2, a rival's 4 ends it.
    while (open > most && !iMostOpen.compare_exchange_weak(most, open)) {
    }
    return std::make_unique<TRecordingFile>(*this, index, std::move(file));
}

qint64 TRecordingFileSystem::FreeSpaceOfFolder(const QString &sFolder)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return Inner().FreeSpaceOfFolder(sFolder);
    return WithinCapacity(TFaultyFileSystem::FreeSpaceOfFolder(sFolder));
}

qint64 TRecordingFileSystem::FreeSpaceOfDrive(int driveNumber)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return Inner().FreeSpaceOfDrive(driveNumber);
    return WithinCapacity(Inner().FreeSpaceOfDrive(driveNumber));
}

qint64 TRecordingFileSystem::WithinCapacity(qint64 iFree) const
{
    // A negative answer from below is passed on unchanged rather than turned into a number of
    // bytes.
    if (iCapacity < 0 || iFree < 0)
        return iFree;
    // With a capacity of 1000 and 400 bytes written, a free space of 5000 becomes 600; after 1200
    // written it is 0, not negative.
    return std::min(iFree, std::max<qint64>(0, iCapacity - iBytesWritten.load()));
}
