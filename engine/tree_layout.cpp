#include "engine/tree_layout.h"

#include <QStringList>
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
    if (iPerFolder > 0)
        return LeafFolder(index / iPerFolder);
    // Fewer files than leaves: one file in every (leaves / count)-th leaf or so, spread over the
    // whole tree (index * leaves stays below 2^48 here).
    if (iCount < iLeaves)
        return LeafFolder(index * iLeaves / iCount);
    // The first count % leaves leaves hold one file more than the others.
    const qint64 fewer = iCount / iLeaves;
    const qint64 more = iCount % iLeaves;
    const qint64 inLarger = more * (fewer + 1);
    if (index < inLarger)
        return LeafFolder(index / (fewer + 1));
    return LeafFolder(fewer > 0 ? more + (index - inLarger) / fewer : iLeaves - 1);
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
    if (iDepth == 0)
        return {};
    if (iPerFolder > 0)
        return QStringLiteral("%1/").arg(leaf, iWidth, 10, QLatin1Char('0'));
    // The leaf's number in base fanout, one digit per level, outermost first.
    QStringList levels;
    qint64 rest = leaf;
    for (int level = 0; level < iDepth; ++level) {
        levels.prepend(QStringLiteral("%1/").arg(rest % iFanout, iWidth, 10, QLatin1Char('0')));
        rest /= iFanout;
    }
    return levels.join(QString());
}
