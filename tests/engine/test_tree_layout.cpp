#include "engine/tree_layout.h"
#include "tests/support/named_rows.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct TLayoutCase
{
    const char *sName;
    TTreeLayout aLayout;
    qint64 iCount;
    qint64 iLeaves;
    QStringList aFirstFolders; // of files 0, 1, 2, ...
    QString sLastFolder;
    bool bEven = true; // leaves differ by at most one file (a tree, not fixed-size folders)
};

class TreeLayout : public ::testing::TestWithParam<TLayoutCase>
{
};

// Files go to the folders in order, every leaf is used, leaves differ by at most one file, and
// the folder names sort as the leaves count.
TEST_P(TreeLayout, SpreadsFilesEvenlyInOrder)
{
    const TLayoutCase &c = GetParam();
    EXPECT_EQ(c.aLayout.LeafCount(), c.iLeaves);
    for (qsizetype i = 0; i < c.aFirstFolders.size(); ++i)
        EXPECT_EQ(c.aLayout.Folder(i), c.aFirstFolders[i]) << i;
    EXPECT_EQ(c.aLayout.Folder(c.iCount - 1), c.sLastFolder);

    QMap<QString, qint64> perFolder;
    QString previous;
    for (qint64 i = 0; i < c.iCount; ++i) {
        const QString folder = c.aLayout.Folder(i);
        EXPECT_GE(folder, previous) << i;
        previous = folder;
        ++perFolder[folder];
    }
    EXPECT_EQ(perFolder.size(), std::min(c.iLeaves, c.iCount));
    qint64 least = c.iCount;
    qint64 most = 0;
    for (const qint64 files : perFolder) {
        least = std::min(least, files);
        most = std::max(most, files);
    }
    if (c.bEven) {
        EXPECT_LE(most - least, 1);
    }
    // What the writers plan ahead by: the fullest folder, none without folders.
    EXPECT_EQ(c.aLayout.FilesPerLeaf(), c.aLayout.Folder(0).isEmpty() ? 0 : most);
    for (qint64 leaf = 0; leaf + 1 < c.aLayout.LeafCount(); ++leaf)
        EXPECT_LT(c.aLayout.LeafFolder(leaf), c.aLayout.LeafFolder(leaf + 1)) << leaf;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TreeLayout,
    ::testing::Values(
        TLayoutCase{"Flat", TTreeLayout(), 5, 1, {"", ""}, ""},
        TLayoutCase{
            "TwoByTen", TTreeLayout::Tree(2, 10, 10000), 10000, 100, {"0/0/", "0/0/"}, "9/9/"},
        TLayoutCase{
            "Uneven", TTreeLayout::Tree(1, 3, 10), 10, 3, {"0/", "0/", "0/", "0/", "1/"}, "2/"},
        TLayoutCase{
            "FewerFilesThanLeaves", TTreeLayout::Tree(2, 4, 5), 5, 16, {"0/0/", "0/3/"}, "3/0/"},
        TLayoutCase{
            "WideFanout", TTreeLayout::Tree(1, 12, 24), 24, 12, {"00/", "00/", "01/"}, "11/"},
        TLayoutCase{"FilesPerFolder",
                    TTreeLayout::FilesPerFolder(4, 10),
                    10,
                    3,
                    {"0/", "0/", "0/", "0/", "1/"},
                    "2/",
                    false},
        TLayoutCase{"FilesPerFolderWide",
                    TTreeLayout::FilesPerFolder(1, 11),
                    11,
                    11,
                    {"00/", "01/"},
                    "10/",
                    false}),
    TRowName());

} // namespace
