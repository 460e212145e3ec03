#include "engine/manifest_writer.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ManifestWriter : public ::testing::Test
{
protected:
    QString Path() const { return aDir.filePath(QStringLiteral("MANIFEST")); }
    QStringList Entries() const { return FileNames(aDir.path()); }

    QTemporaryDir aDir;
};

// Lines that come out of order are written in the files' order, and the manifest appears at its
// name only once it is whole.
TEST_F(ManifestWriter, WritesInFileOrderAndAppearsWhole)
{
    TManifestWriter writer(Path());
    QString reason;
    ASSERT_TRUE(writer.Open(&reason)) << reason.toStdString();
    for (const qint64 index : {2, 0, 3, 1, 5, 4}) {
        ASSERT_TRUE(writer.Add(index, QByteArray("line ") + QByteArray::number(index), &reason));
        EXPECT_FALSE(QFile::exists(Path()));
    }
    EXPECT_EQ(writer.Waiting(), 0);
    ASSERT_TRUE(writer.Commit(&reason)) << reason.toStdString();
    EXPECT_EQ(FileBytes(Path()), "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\n");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("MANIFEST")});
}

// A manifest with a file's line missing is not put in place, and no temporary file stays; an
// earlier manifest at the path is kept.
TEST_F(ManifestWriter, GapOrAbandonLeavesThePathAsItWas)
{
    ASSERT_TRUE(WriteFile(Path(), "old\n"));
    {
        TManifestWriter writer(Path());
        QString reason;
        ASSERT_TRUE(writer.Open(&reason));
        ASSERT_TRUE(writer.Add(0, "a", &reason));
        ASSERT_TRUE(writer.Add(2, "c", &reason));
        EXPECT_EQ(writer.Waiting(), 1);
        EXPECT_FALSE(writer.Commit(&reason));
        EXPECT_TRUE(reason.contains(QStringLiteral("file 1"))) << reason.toStdString();
    }
    EXPECT_EQ(FileBytes(Path()), "old\n");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("MANIFEST")});
    {
        TManifestWriter writer(Path());
        QString reason;
        ASSERT_TRUE(writer.Open(&reason));
        ASSERT_TRUE(writer.Add(0, "a", &reason));
        writer.Abandon();
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("MANIFEST")});
    }
    EXPECT_EQ(FileBytes(Path()), "old\n");
}

TEST_F(ManifestWriter, FolderThatIsNotThereIsTold)
{
    TManifestWriter writer(aDir.filePath(QStringLiteral("no/MANIFEST")));
    QString reason;
    EXPECT_FALSE(writer.Open(&reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(writer.Commit(&reason));
}

// Lines that do not fit are not a manifest: whether the disk fills while lines are handed over
// or at the end, the writer fails for want of room with the system's reason, and the earlier
// manifest at the path stays whole, with nothing beside it.
TEST(ManifestWriterNoRoom, KeepsTheEarlierManifestAndTellsWhy)
{
    for (const int lines : {200, 4000}) {
        SCOPED_TRACE(lines);
        TScratchMount mount(QStringLiteral("size=8k"));
        if (!mount.Ready())
            GTEST_SKIP() << mount.SkipReason();
        const QString path = mount.PathOf(QStringLiteral("MANIFEST"));
        ASSERT_TRUE(WriteFile(path, "old\n"));
        TManifestWriter writer(path);
        QString reason;
        ASSERT_TRUE(writer.Open(&reason)) << reason.toStdString();
        bool added = true;
        for (int i = 0; i < lines && added; ++i)
            added = writer.Add(i, QByteArray(64, 'a') + "  File" + QByteArray::number(i), &reason);
        EXPECT_FALSE(added && writer.Commit(&reason));
        EXPECT_EQ(writer.Fault(), TManifestFault::NoRoom);
        EXPECT_EQ(reason, ErrnoText(ENOSPC));
        EXPECT_EQ(FileBytes(path), "old\n");
        EXPECT_EQ(EntriesBelow(mount.Root()), QStringList{QStringLiteral("MANIFEST")});
    }
}

// Something other than a regular file put at the name while the manifest was written is left
// as it is: the manifest does not replace it.
TEST_F(ManifestWriter, DoesNotReplaceWhatIsNoLongerARegularFile)
{
    TManifestWriter writer(Path());
    QString reason;
    ASSERT_TRUE(writer.Open(&reason)) << reason.toStdString();
    ASSERT_TRUE(writer.Add(0, "a", &reason));
    ASSERT_TRUE(MakeSpecialNode(TSpecialNode::Fifo, Path()));
    const QMap<QString, QByteArray> before = FolderSnapshot(aDir.path());
    EXPECT_FALSE(writer.Commit(&reason));
    EXPECT_EQ(writer.Fault(), TManifestFault::Failed);
    EXPECT_TRUE(reason.endsWith(QStringLiteral("is no longer a regular file")))
        << reason.toStdString();
    EXPECT_EQ(FolderSnapshot(aDir.path()), before);
}

// The manifest is made through the file services it is given, and appears there whole at its
// commit only: here a file kept in memory, nowhere on disk.
TEST(ManifestWriterServices, WritesThroughTheFileServices)
{
    TFakeFileSystem fs(nullptr);
    const QString path = QStringLiteral("/memory/MANIFEST");
    TManifestWriter writer(path, fs);
    QString reason;
    ASSERT_TRUE(writer.Open(&reason)) << reason.toStdString();
    ASSERT_TRUE(writer.Add(1, "b", &reason));
    ASSERT_TRUE(writer.Add(0, "a", &reason));
    EXPECT_EQ(fs.aMemoryFiles.count(path), 0u);
    ASSERT_TRUE(writer.Commit(&reason)) << reason.toStdString();
    EXPECT_EQ(fs.aMemoryFiles[path], "a\nb\n");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A call of the manifest's file that fails, and what the writer then tells.
struct TManifestFaultCase
{
    const char *sName;
    TReplaceFault iFault;
    const char *sReason;
    TManifestFault iTold;
    int iLines; // enough for more than one write when many
};

void PrintTo(const TManifestFaultCase &row, std::ostream *out)
{
    *out << row.sName;
}

class ManifestWriterFault : public ::testing::TestWithParam<TManifestFaultCase>
{
};

// Whichever call fails (making the file, a write, its sync, its close, putting it at the path),
// the manifest is not written: the writer fails with the reason and its kind, nothing new is at
// the path or beside it, and an earlier manifest there stays as it was.
TEST_P(ManifestWriterFault, LeavesNoManifestAndTellsWhy)
{
    const TManifestFaultCase &c = GetParam();
    for (const bool bEarlier : {false, true}) {
        SCOPED_TRACE(bEarlier ? "over an earlier manifest" : "at a new name");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("MANIFEST"));
        if (bEarlier) {
            ASSERT_TRUE(WriteFile(path, "old\n"));
        }
        const QMap<QString, QByteArray> before = FolderSnapshot(dir.path());
        TFaultyFileSystem fs;
        fs.iReplaceFault = c.iFault;
        fs.sFaultReason = QString::fromUtf8(c.sReason);
        TManifestWriter writer(path, fs);
        QString reason;
        bool going = writer.Open(&reason);
        for (int i = 0; i < c.iLines && going; ++i)
            going = writer.Add(i, QByteArray(64, 'a') + "  File" + QByteArray::number(i), &reason);
        EXPECT_FALSE(going && writer.Commit(&reason));
        EXPECT_EQ(reason, fs.sFaultReason);
        EXPECT_EQ(writer.Fault(), c.iTold);
        EXPECT_EQ(fs.iFaultsMade.load(), 1);
        EXPECT_EQ(FolderSnapshot(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestWriterFault,
    ::testing::Values(TManifestFaultCase{"CreateFails", TReplaceFault::Create, "Permission denied",
                                         TManifestFault::Failed, 3},
                      TManifestFaultCase{"WriteFailsAtCommit", TReplaceFault::Write,
                                         "Input/output error", TManifestFault::Failed, 3},
                      TManifestFaultCase{"WriteFailsWhileLinesComeIn", TReplaceFault::Write,
                                         "Input/output error", TManifestFault::Failed, 4000},
                      TManifestFaultCase{"WriteFindsNoRoom", TReplaceFault::Write,
                                         "No space left on device", TManifestFault::NoRoom, 3},
                      TManifestFaultCase{"SyncFails", TReplaceFault::Sync, "Input/output error",
                                         TManifestFault::Failed, 3},
                      TManifestFaultCase{"SyncFindsNoQuota", TReplaceFault::Sync,
                                         "Disk quota exceeded", TManifestFault::NoRoom, 3},
                      TManifestFaultCase{"CloseFails", TReplaceFault::Close, "Input/output error",
                                         TManifestFault::Failed, 3},
                      TManifestFaultCase{"RenameFails", TReplaceFault::Replace,
                                         "Input/output error", TManifestFault::Failed, 3},
                      TManifestFaultCase{"RenameFindsNoRoom", TReplaceFault::Replace,
                                         "No space left on device", TManifestFault::NoRoom, 4000}),
    TRowName());

// What each kind of entry at a manifest's path allows.
TEST_F(ManifestWriter, PathMayBeANewNameOrARegularFile)
{
    EXPECT_EQ(ManifestPathProblem(Path()), QString());
    ASSERT_TRUE(WriteFile(Path(), "old\n"));
    EXPECT_EQ(ManifestPathProblem(Path()), QString());
    const QString link = aDir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(MakeSpecialNode(TSpecialNode::Link, link, Path()));
    EXPECT_FALSE(ManifestPathProblem(link).isEmpty());
    EXPECT_FALSE(ManifestPathProblem(aDir.path()).isEmpty());
    const QString fifo = aDir.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(MakeSpecialNode(TSpecialNode::Fifo, fifo));
    EXPECT_FALSE(ManifestPathProblem(fifo).isEmpty());
}

} // namespace
