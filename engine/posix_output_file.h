#pragma once

// Files written through POSIX descriptors: made new or replacing what is at a name (never
// through a link, never opening anything but a regular file), then written plainly or with
// direct I/O.

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>
#include <memory>

// One file open for writing at a descriptor of its own, closed with it.
class TPosixOutputFile : public TOutputFile
{
public:
    explicit TPosixOutputFile(int fd) : iFd(fd) {}
    ~TPosixOutputFile() override;
    TPosixOutputFile(const TPosixOutputFile &) = delete;
    TPosixOutputFile &operator=(const TPosixOutputFile &) = delete;

    bool Write(const char *data, qint64 length, QString *sReason) override;
    qint64 WrittenBeforeFailure() const override { return iWrittenBeforeFailure; }
    bool Reserve(qint64 length, QString *sReason) override;
    bool ReserveWithoutWriting(qint64 length, QString *sReason) override;
    bool SetLength(qint64 length, QString *sReason) override;
    bool Sync(QString *sReason) override;
    std::optional<TFileIdentity> Identity() const override;
    bool Close(QString *sReason) override;

protected:
    int Descriptor() const { return iFd; }
    // Writes all length bytes at the descriptor's offset; the bytes that went out before a
    // failure are told by WrittenBeforeFailure.
    bool WriteAll(const char *data, qint64 length, QString *sReason);

private:
    int iFd;
    qint64 iWrittenBeforeFailure = 0;
};

// TFileSystem::CreateOutputFile for path from the folder dir (or AT_FDCWD); with bDirect the
// file is written with direct I/O (TIoSettings::bDirect).
std::unique_ptr<TOutputFile> CreateAt(int dir, const QByteArray &path, bool bDirect,
                                      QString *sReason);

// TFileSystem::CreateNewOutputFile for path from the folder dir (or AT_FDCWD).
std::unique_ptr<TOutputFile> CreateNewAt(int dir, const QByteArray &path, bool bDirect,
                                         QString *sReason, bool *bExists);
