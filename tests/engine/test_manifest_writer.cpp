#include "engine/manifest_writer.h"
#include "tests/support/file_checks.h"

#include <QDir>
#include <QFile>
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

} // namespace
