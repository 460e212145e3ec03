#include "cli/manifest_path.h"

#include "cli/cli_options.h"
#include "engine/file_hash.h"
#include "engine/file_plan.h"
#include "engine/manifest_writer.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder with the links along it resolved for the part that exists, the rest appended.
QString ResolvedFolder(const QString &sFolder)
{
    QString existing = QDir::cleanPath(sFolder);
    QString rest;
    while (!QFileInfo(existing).isDir()) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            return QDir::cleanPath(sFolder);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    return rest.isEmpty() ? base : QDir::cleanPath(base + QLatin1Char('/') + rest);
}

bool NeedsEscape(const QString &sName)
{
    return sName.contains(QLatin1Char('\\')) || sName.contains(QLatin1Char('\n')) ||
           sName.contains(QLatin1Char('\r'));
}

// A path with its folders' links resolved as far as they exist, the last part left as it is.
QString ResolvedManifestPath(const QString &sPath)
{
    const QFileInfo info(QDir::cleanPath(sPath));
    return QDir::cleanPath(ResolvedFolder(info.path()) + QLatin1Char('/') + info.fileName());
}

} // namespace

QString ManifestRefusal(const TCliOptions &options, const TRandomSource &random)
{
    QString problem = ManifestPathProblem(options.sManifest);
    if (!problem.isEmpty())
        return problem;
    const QString manifest = ResolvedManifestPath(options.sManifest);
    const QString target = ResolvedFolder(options.aSettings.sFolder);
    if (manifest == target || target.startsWith(manifest + QLatin1Char('/')) ||
        manifest == QStringLiteral("/"))
        return QStringLiteral("is the target folder or a folder above it");
    const bool inside = target == QStringLiteral("/") || manifest.startsWith(target + u'/');
    // Names are the template's characters around digits, letters and size text: only a
    // template or decimal symbol that needs escaping makes names that do.
    const bool xxh128 = options.iHash == THashKind::Xxh128 &&
                        (NeedsEscape(options.aSettings.sTemplate) ||
                         NeedsEscape(QString(options.aSettings.sDecimalSymbol)));
    if (!inside && !xxh128)
        return QString();

    // The relative name the job's files are known by, and the folder it is in ("" for the
    // target itself, else ending in '/').
    const QString relative = QDir(target).relativeFilePath(manifest);
    const qsizetype slash = relative.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : relative.left(slash + 1);
    // Every process's files are on the disk the manifest is: the whole job is looked at.
    TJobSettings whole = options.aSettings;
    whole.aShard = {};
    TFilePlan plan(whole, random);
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        const QString name = file->sFolder + file->sName;
        // The name is told as a SHA-256 manifest spells it: escaped, on one line.
        if (xxh128 && NeedsEscape(name))
            return QStringLiteral("cannot hold the XXH128 digest of file %1 (\"%2\"): its name "
                                  "has a backslash, a line break or a carriage return, which "
                                  "xxhsum does not read; use --hash sha256")
                .arg(file->iNumber)
                .arg(QString::fromUtf8(ManifestLine(QByteArray(), name).mid(3)));
        if (!inside)
            continue;
        if (name == relative)
            return QStringLiteral("is the job's file %1 (%2)").arg(file->iNumber).arg(name);
        if (!folder.isEmpty() && file->sFolder.startsWith(folder))
            return QStringLiteral("is inside the folder %1 that the job makes").arg(folder);
    }
    return QString();
}
