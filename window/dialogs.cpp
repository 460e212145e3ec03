#include "window/dialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <utility>

namespace {

std::function<void(QWidget *, const QString &)> &WarningBoxHandler()
{
    static std::function<void(QWidget *, const QString &)> handler;
    return handler;
}

std::function<std::optional<QString>(QWidget *)> &FolderChooserHandler()
{
    static std::function<std::optional<QString>(QWidget *)> handler;
    return handler;
}

QString FolderChooserStart()
{
#ifdef Q_OS_WIN
    return QString(); // "This PC": the list of drives
#else
    return QDir::rootPath();
#endif
}

} // namespace

void SetWarningBoxHandler(std::function<void(QWidget *, const QString &)> handler)
{
    WarningBoxHandler() = std::move(handler);
}

void SetFolderChooserHandler(std::function<std::optional<QString>(QWidget *)> handler)
{
    FolderChooserHandler() = std::move(handler);
}

void ShowWarningBox(QWidget *parent, const QString &text)
{
    if (const auto &handler = WarningBoxHandler()) {
        handler(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

QString ChosenFolderText(const QString &path)
{
    // cleanPath drops a trailing "/" except from a root ("/", "C:/", "//server/share/")
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

std::optional<QString> ChooseFolder(QWidget *parent)
{
    if (const auto &handler = FolderChooserHandler())
        return handler(parent);

    // The platform's own dialogs always offer to make a new folder; Qt's own dialog can leave
    // that out.
    QFileDialog dialog(parent, QStringLiteral("Select a directory"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(FolderChooserStart());
    // A folder is picked from the tree: no button for a new folder, no box to type a name into
    // and no list of file types.
    for (const char *sName :
         {"newFolderButton", "fileNameLabel", "fileNameEdit", "fileTypeLabel", "fileTypeCombo"}) {
        if (auto *widget = dialog.findChild<QWidget *>(QLatin1String(sName)))
            widget->hide();
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return ChosenFolderText(chosen.first());
}
