/*
 * Tests the warning box and the folder chooser in two ways: through replaceable handlers, where no
 * real dialog opens, and as real modal dialogs worked by clicks and keys. ShowWarningBox and
 * ChooseFolder block while a real dialog is open, so those tests set up a TWhenOpen poll first;
 * its callback runs inside the dialog's own loop, copies what is shown into locals and closes the
 * dialog. The checks follow once the call has returned. The last test feeds paths straight to
 * ChosenFolderText.
 */
#include "tests/support/window_driver.h"
#include "window/dialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Qt Test calls each test slot once per row of the _data slot with the same name, and cleanup()
// after each of those runs.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void warningSeamReceivesParentAndText();
    void folderSeamAnswers_data();
    void folderSeamAnswers();
    void realWarningBox_data();
    void realWarningBox();
    void realFolderChooser_data();
    void realFolderChooser();
    void chosenFolderText_data();
    void chosenFolderText();
};

void TestDialogs::cleanup()
{
    // The handlers capture locals of the test by reference, so they must not outlive it. Doing
    // this here also covers a test that a failed check left early, and lets the real-dialog tests
    // start without a handler.
    SetWarningBoxHandler({});
    SetFolderChooserHandler({});
}

void TestDialogs::warningSeamReceivesParentAndText()
{
    QWidget window;
    QWidget *seenParent = nullptr;
    QStringList seenTexts;
    SetWarningBoxHandler([&](QWidget *parent, const QString &text) {
        seenParent = parent;
        seenTexts << text;
    });
    const QString text = QStringLiteral("Process not started. Could not determine drive letter :(");
    ShowWarningBox(&window, text);
    QCOMPARE(seenParent, &window);
    // Comparing the whole list also proves that the handler ran exactly once.
    QCOMPARE(seenTexts, QStringList{text});
}

void TestDialogs::folderSeamAnswers_data()
{
    QTest::addColumn<bool>("bChosen");
    QTest::addColumn<QString>("answer");
    QTest::newRow("a folder") << true << QStringLiteral("/srv/fill");
    QTest::newRow("the root") << true << QStringLiteral("/");
    // Here the answer column is unused: cancelling is told by an empty optional, not by an empty
    // string.
    QTest::newRow("cancelled") << false << QString();
}

void TestDialogs::folderSeamAnswers()
{
    QFETCH(bool, bChosen);
    QFETCH(QString, answer);
    QWidget window;
    QWidget *seenParent = nullptr;
    SetFolderChooserHandler([&](QWidget *parent) -> std::optional<QString> {
        seenParent = parent;
        if (!bChosen)
            return std::nullopt;
        return answer;
    });
    const std::optional<QString> chosen = ChooseFolder(&window);
    QCOMPARE(seenParent, &window);
    QCOMPARE(chosen.has_value(), bChosen);
    if (bChosen)
        QCOMPARE(*chosen, answer);
}

void TestDialogs::realWarningBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bByEscape");
    QTest::newRow("disk full, OK")
        << QStringLiteral(
               "Process cancelled here. Seems that there is not enough free disk space :(")
        << false;
    QTest::newRow("no drive, Escape")
        << QStringLiteral("Process not started. Could not determine drive letter :(") << true;
}

void TestDialogs::realWarningBox()
{
    QFETCH(QString, text);
    QFETCH(bool, bByEscape);
    // A small window in a corner of its screen, far from the screen's centre.
    QWidget window;
    window.setGeometry(0, 0, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect monitor = window.screen()->availableGeometry();
    // Makes the centring check below meaningful. On a screen 800 wide the window's centre is near
    // x = 150 and the screen's near 400, so a box centred on the window could not pass for one
    // centred on the monitor.
    QVERIFY(qAbs(window.frameGeometry().center().x() - monitor.center().x()) > 100);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString shownText;
    int buttons = 0;
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    Qt::WindowModality modality = Qt::NonModal;
    QPoint centreOffset;
    // Nothing is checked in here, because a failing QCOMPARE would only return from the lambda and
    // leave the box open with ShowWarningBox still waiting.
    TWhenOpen<QMessageBox> whenOpen([&](QMessageBox *box) {
        icon = box->icon();
        shownText = box->text();
        buttons = int(box->buttons().size());
        // Calling first() on an empty list is not allowed, so a box without buttons keeps NoButton
        // and fails the checks later.
        if (!box->buttons().isEmpty())
            button = box->standardButton(box->buttons().first());
        modality = box->windowModality();
        centreOffset = box->frameGeometry().center() - monitor.center();
        // Escape closes a message box that has a single button as if that button were pressed. The
        // final reject() covers a box without an OK button, which would otherwise stay open and
        // hang the test.
        if (bByEscape)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    });
    ShowWarningBox(&window, text); // returns once the box has been closed
    QVERIFY(whenOpen.bSeen);
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(shownText, text);
    QCOMPARE(buttons, 1);
    QCOMPARE(button, QMessageBox::Ok);
    QCOMPARE(modality, Qt::ApplicationModal);
    // Centred on the monitor that shows the window, not on the window.
    QVERIFY2(
        qAbs(centreOffset.x()) <= 1 && qAbs(centreOffset.y()) <= 1,
        qPrintable(
            QStringLiteral("box centre off by %1,%2").arg(centreOffset.x()).arg(centreOffset.y())));
    QVERIFY(FindTopLevel<QMessageBox>() == nullptr);
}

void TestDialogs::realFolderChooser_data()
{
    // "tmp": a fresh temporary folder; "pick": a folder in it, clicked in the list and chosen by
    // the dialog's button; "": cancel
    QTest::addColumn<QString>("answer");
    QTest::newRow("a folder") << QStringLiteral("tmp");
    QTest::newRow("a folder clicked in the list") << QStringLiteral("pick");
    QTest::newRow("the root") << QDir::rootPath();
    QTest::newRow("cancelled") << QString();
}

namespace {

// Opens the folder in the dialog, clicks the entry sName in its list of folders and then the
// button that confirms the choice, as a user does.
void PickByClicks(QFileDialog *dialog, const QString &sFolder, const QString &sName)
{
    // The folder must hold sName as its first entry, since only row 0 is looked at below.
    dialog->setDirectory(sFolder);
    QAbstractItemView *view = nullptr;
    // The dialog has both a list and a detail view and shows one at a time; the click has to go to
    // the visible one.
    for (const char *sView : {"listView", "treeView"}) {
        auto *candidate = dialog->findChild<QAbstractItemView *>(QLatin1String(sView));
        if (candidate && candidate->isVisible())
            view = candidate;
    }
    QVERIFY(view);
    QModelIndex entry;
    // The file model fills in the background, so the index is fetched anew on each try until the
    // row exists and bears the expected name.
    QTRY_VERIFY((entry = view->model()->index(0, 0, view->rootIndex())).isValid() &&
                entry.data().toString() == sName);
    // Item views take mouse events on their viewport, and visualRect() is in its coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
    QVERIFY(buttons);
    QAbstractButton *choose = buttons->button(QDialogButtonBox::Open);
    QVERIFY(choose && choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
}

} // namespace

void TestDialogs::realFolderChooser()
{
    QFETCH(QString, answer);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // The rows can't hold a path that exists only at run time, so "tmp" and "pick" are swapped for
    // real folders here. The root and the empty answer pass through unchanged.
    if (answer == QLatin1String("tmp"))
        answer = temporary.path();
    // Taken before answer is overwritten with the path, after which the marker is gone.
    const bool bByClicks = answer == QLatin1String("pick");
    if (bByClicks) {
        answer = temporary.filePath(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(answer));
    }
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString title;
    bool bDirectoryMode = false;
    bool bDirsOnly = false;
    // Starts as true, as typedName starts as "?", so that the checks fail if the callback never
    // sets them.
    bool bNewFolderShown = true;
    QString startFolder;
    QString typedName = QStringLiteral("?");
    QStringList shownEdits;  // every line edit the user could type into
    QStringList shownLists;  // every drop-down list, with ":editable" where it takes typing
    QStringList shownLabels; // the texts of the labels shown
    Qt::WindowModality modality = Qt::NonModal;
    TWhenOpen<QFileDialog> whenOpen([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        bDirectoryMode = dialog->fileMode() == QFileDialog::Directory;
        bDirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        auto *newFolder = dialog->findChild<QAbstractButton *>("newFolderButton");
        bNewFolderShown = newFolder && newFolder->isVisible();
        // The search goes through all descendants, so the line edit inside an editable drop-down
        // list would be caught as well.
        for (const QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->isVisible())
                shownEdits << edit->objectName();
        }
        for (const QComboBox *list : dialog->findChildren<QComboBox *>()) {
            if (list->isVisible())
                shownLists << list->objectName() + (list->isEditable() ? ":editable" : "");
        }
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->isVisible())
                shownLabels << label->text();
        }
        // Read before any setDirectory() call, so it is the folder the dialog opened in.
        startFolder = dialog->directory().absolutePath();
        if (auto *nameEdit = dialog->findChild<QLineEdit *>("fileNameEdit"))
            typedName = nameEdit->text();
        modality = dialog->windowModality();
        if (answer.isEmpty()) {
            dialog->reject();
            return;
        }
        if (bByClicks) {
            PickByClicks(dialog, temporary.path(), QStringLiteral("picked"));
            // A failed QVERIFY in PickByClicks returns from that function only. Closing the dialog
            // here lets ChooseFolder return, and the missing answer then fails the test.
            if (dialog->isVisible())
                dialog->reject();
            return;
        }
        dialog->setDirectory(answer);
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // through the base still runs the file dialog's own version.
        QDialog *asDialog = dialog; // accepts as its OK button does
        asDialog->accept();
    });
    const std::optional<QString> chosen = ChooseFolder(&window);
    // Checked first, since without the callback the locals below hold only their starting values.
    QVERIFY(whenOpen.bSeen);
    QCOMPARE(title, QStringLiteral("Select a directory"));
    QVERIFY(bDirectoryMode);
    QVERIFY(bDirsOnly);
    QVERIFY(!bNewFolderShown);
    // No box to type a name or a path into, no list of file types: only where to look.
    QCOMPARE(shownEdits, QStringList());
    QCOMPARE(shownLists, QStringList{QStringLiteral("lookInCombo")});
    QCOMPARE(shownLabels, QStringList{QStringLiteral("Look in:")});
    QCOMPARE(modality, Qt::ApplicationModal);
    QCOMPARE(typedName, QString()); // nothing preselected
#ifndef Q_OS_WIN
    QCOMPARE(startFolder, QDir::rootPath());
#endif
    if (answer.isEmpty()) {
        QVERIFY(!chosen.has_value());
    } else {
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, QDir::toNativeSeparators(QDir::cleanPath(answer)));
        // A trailing separator is allowed only for a root, such as "/" (size 1) or a drive root
        // like "C:\".
        QVERIFY(chosen->size() == 1 || !chosen->endsWith(QDir::separator()) ||
                QDir(*chosen).isRoot());
    }
}

void TestDialogs::chosenFolderText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("folder") << "/home/ann"
                            << "/home/ann";
    QTest::newRow("trailing delimiter") << "/home/ann/"
                                        << "/home/ann";
    QTest::newRow("doubled delimiter") << "/home//ann"
                                       << "/home/ann";
#ifdef Q_OS_WIN
    QTest::newRow("drive root") << "C:/"
                                << "C:\\";
    QTest::newRow("drive folder") << "C:/Data/"
                                  << "C:\\Data";
    QTest::newRow("share") << "//server/share/dir"
                           << "\\\\server\\share\\dir";
#endif
}

void TestDialogs::chosenFolderText()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    // On Windows an expected "/home/ann" becomes "\home\ann". The share and drive rows are already
    // written with backslashes.
    if (path.startsWith('/') && !path.startsWith("//"))
        expected = QDir::toNativeSeparators(expected);
#endif
    QCOMPARE(ChosenFolderText(path), expected);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this .cpp rather than in a header.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
