#pragma once

#include <QString>
#include <QtGlobal>

// The largest number of leaf folders and of levels a tree may have.
inline constexpr qint64 kMaxTreeLeaves = qint64(1) << 24;
inline constexpr int kMaxTreeDepth = 32;

// Where each file of a job goes below the target folder: all in the folder itself, spread evenly
// over the leaf folders of a tree (depth levels of fanout folders each), or in folders of a
// fixed number of files. Folder names are zero-padded numbers, so that they sort as they count.
class TTreeLayout
{
public:
    // Every file in the target folder itself.
    TTreeLayout() = default;

    // fanout^depth leaf folders (at most kMaxTreeLeaves; depth 1 to kMaxTreeDepth, fanout >= 1):
    // consecutive files share a leaf, and leaves differ in size by at most one file.
    static TTreeLayout Tree(int depth, int fanout, qint64 count);

    // Folders of filesPerFolder files each (the last may hold fewer), one level deep.
    static TTreeLayout FilesPerFolder(qint64 filesPerFolder, qint64 count);

    // The folder of file index, relative to the target folder, with a '/' after each level;
    // empty for the target folder itself.
    QString Folder(qint64 index) const;

    // The number of the leaf folder file index goes into (0 for the target folder alone).
    qint64 Leaf(qint64 index) const;

    // The number of leaf folders (1 for the target folder alone); a leaf is made when the first
    // file that goes into it is written.
    qint64 LeafCount() const { return iLeaves; }

    // The most files one leaf folder holds (0 for the target folder alone).
    qint64 FilesPerLeaf() const;

    // The folder of leaf leaf, as Folder gives it.
    QString LeafFolder(qint64 leaf) const;

private:
    int iDepth = 0;
    int iFanout = 1;
    qint64 iLeaves = 1;
    qint64 iCount = 0;
    qint64 iPerFolder = 0; // > 0: folders of this many files
    int iWidth = 1;        // digits of each level's name
};
