#include "engine/tree_layout.h"

#include <limits>

namespace {

int Digits(qint64 largest)
{
    int digits = 1;
    while (largest >= 10) {
        largest /= 10;
        ++digits;
    }
    return digits;
}

// Appends value in decimal, led by zeros to width digits, and a '/'.
void AppendLevel(QString &folder, qint64 value, int width)
{
    char16_t text[20];
    int length = 0;
    do {
        text[length++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int pad = length; pad < width; ++pad)
        folder.append(QLatin1Char('0'));
    while (length > 0)
        folder.append(QChar(text[--length]));
    folder.append(QLatin1Char('/'));
}

} // namespace

TTreeLayout TTreeLayout::Tree(int depth, int fanout, qint64 count)
{
    TTreeLayout layout;
    layout.iDepth = qBound(1, depth, kMaxTreeDepth);
    layout.iFanout = qMax(fanout, 1);
    layout.iCount = qMax<qint64>(count, 0);
    layout.iLeaves = 1;
    for (int level = 0; level < layout.iDepth; ++level)
        layout.iLeaves = qMin(layout.iLeaves * layout.iFanout, kMaxTreeLeaves);
    layout.iWidth = Digits(layout.iFanout - 1);
    return layout;
}

TTreeLayout TTreeLayout::FilesPerFolder(qint64 filesPerFolder, qint64 count)
{
    TTreeLayout layout;
    layout.iDepth = 1;
    layout.iPerFolder = qMax<qint64>(filesPerFolder, 1);
    layout.iCount = qMax<qint64>(count, 0);
    layout.iLeaves = qMax<qint64>((layout.iCount + layout.iPerFolder - 1) / layout.iPerFolder, 1);
    layout.iFanout = int(qMin<qint64>(layout.iLeaves, std::numeric_limits<int>::max()));
    layout.iWidth = Digits(layout.iLeaves - 1);
    return layout;
}

QString TTreeLayout::Folder(qint64 index) const
{
    if (iDepth == 0)
        return {};
    return LeafFolder(Leaf(index));
}

qint64 TTreeLayout::Leaf(qint64 index) const
{
    if (iDepth == 0)
        return 0;
    if (iPerFolder > 0)
        return index / iPerFolder;
    // Fewer files than leaves: one file in every (leaves / count)-th leaf or so, spread over the
    // whole tree (index * leaves stays below 2^48 here).
    if (iCount < iLeaves)
        return index * iLeaves / iCount;
    // The first count % leaves leaves hold one file more than the others.
    const qint64 fewer = iCount / iLeaves;
    const qint64 more = iCount % iLeaves;
    const qint64 inLarger = more * (fewer + 1);
    if (index < inLarger)
        return index / (fewer + 1);
    return fewer > 0 ? more + (index - inLarger) / fewer : iLeaves - 1;
}

qint64 TTreeLayout::FilesPerLeaf() const
{
    if (iDepth == 0)
        return 0;
    if (iPerFolder > 0)
        return qMin(iPerFolder, iCount);
    return (iCount + iLeaves - 1) / iLeaves;
}

QString TTreeLayout::LeafFolder(qint64 leaf) const
{
    QString folder;
    if (iDepth == 0)
        return folder;
    if (iPerFolder > 0) {
        AppendLevel(folder, leaf, iWidth);
        return folder;
    }
    // The leaf's number in base fanout, one digit per level, outermost first.
    qint64 digits[kMaxTreeDepth];
    for (int level = iDepth - 1; level >= 0; --level) {
        digits[level] = leaf % iFanout;
        leaf /= iFanout;
    }
    folder.reserve(qsizetype(iDepth) * (iWidth + 1));
    for (int level = 0; level < iDepth; ++level)
        AppendLevel(folder, digits[level], iWidth);
    return folder;
}
