#include "window/dialogs.h"

#include "window/window_placement.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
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

namespace {

// The warning box, centred on the monitor that shows its window rather than on the window.
class TWarningBox final : public QMessageBox
{
public:
    TWarningBox(QWidget *parent, const QString &text)
        : QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok,
                      parent)
    {
        setWindowModality(Qt::ApplicationModal);
        setDefaultButton(QMessageBox::Ok);
        setEscapeButton(QMessageBox::Ok);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // takes its final size
        if (event->spontaneous())
            return;
        // The box gets the same kind of frame as its window, until its own is known.
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (QScreen *screen = ScreenShowing(owner))
            CenterFrameIn(*this, screen->availableGeometry(),
                          owner ? WindowFrameMargins(*owner) : QMargins());
    }
};

} // namespace

void ShowWarningBox(QWidget *parent, const QString &text)
{
    if (const auto &handler = WarningBoxHandler()) {
        handler(parent, text);
        return;
    }
    TWarningBox box(parent, text);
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
