// The folder inputs of the real window: the free-space line under the folder as it is typed, on
// a file system of the test's own too, and the folder chooser behind the button next to it.

#include "engine/size_text.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/window_driver.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/form1_controls.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {

// A window whose file services tell the given mount point and free space for every folder, with
// the free-space line marked, then the folder typed into it.
std::unique_ptr<TForm1> FolderTyped(TFakeFileSystem &fileSystem, const QString &sMount,
                                    qint64 iFree, const QString &sFolder)
{
    fileSystem.sMountPoint = sMount;
    fileSystem.iFreeSpace = iFree;
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    form->Label4->setText(QStringLiteral("marked"));
    RunSteps(*form, QStringLiteral("type Edit1 ") + sFolder);
    return form;
}

} // namespace

class TestFolderInputs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freeSpaceLine_data();
    void freeSpaceLine();
    void freeSpaceLineOnRealMount();
    void longMountPointKeepsTheSizeInView_data();
    void longMountPointKeepsTheSizeInView();
    void folderChooser_data();
    void folderChooser();

private:
    // Shared by all rows of folderChooser, so from the second row on the folder, the file and the
    // link already exist.
    QTemporaryDir m_dir;
};

void TestFolderInputs::freeSpaceLine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("mount"); // what the file services give as mount point
    QTest::addColumn<qlonglong>("free");
    QTest::addColumn<QString>("line"); // "marked": the line kept its text
    QTest::newRow("folder on a mounted file system")
        << "/data/projects"
        << "/data" << 123456789LL
        << QStringLiteral("Free disk space on /data: ") + FormatFileSize(123456789);
    // The mount point is reported although the deeper folders are missing, so a target that is
    // still to be created gets its line too.
    QTest::newRow("folder not yet made")
        << "/data/new/deeper/"
        << "/data" << 5368709120LL
        << QStringLiteral("Free disk space on /data: ") + FormatFileSize(5368709120LL);
    QTest::newRow("root") << "/"
                          << "/" << 0LL << "Free disk space on /: 0Byte";
    // A failed query is given as -1 and shown as 0Byte, so no negative size reaches the window.
    QTest::newRow("failed query") << "/data/projects"
                                  << "/data" << -1LL << "Free disk space on /data: 0Byte";
    // Only a folder that starts with a slash is looked up. In this row and the next two the label
    // keeps its text.
    QTest::newRow("relative folder") << "Data/Sub"
                                     << "/data" << 1024LL << "marked";
    QTest::newRow("blank before the folder") << " /data"
                                             << "/data" << 1024LL << "marked";
    QTest::newRow("backslashes are ordinary characters") << "\\\\server\\share"
                                                         << "/data" << 1024LL << "marked";
}

void TestFolderInputs::freeSpaceLine()
{
    QFETCH(QString, folder);
    QFETCH(QString, mount);
    QFETCH(qlonglong, free);
    QFETCH(QString, line);
#ifdef Q_OS_WIN
    QSKIP("the free-space line of POSIX folders");
#endif
    TFakeFileSystem fileSystem;
    auto form = FolderTyped(fileSystem, mount, free, folder);
    QCOMPARE(form->Edit1->text(), folder);
    QCOMPARE(form->Label4->text(), line);
    if (line != QStringLiteral("marked"))
        QCOMPARE(fileSystem.aFreeSpaceFolders.last(), folder);
    else
        QCOMPARE(fileSystem.aFreeSpaceFolders, QStringList());
}

void TestFolderInputs::freeSpaceLineOnRealMount()
{
    // The 4m is 4 * 1024 * 1024 = 4194304 bytes, the amount the line must show while the mount is
    // still empty.
    TScratchMount mount(QStringLiteral("size=4m"));
    // Where no such mount can be made the test is skipped with the reason, and does not fail.
    if (!mount.Ready())
        QSKIP(mount.SkipReason().c_str());
    const QString sMount = mount.Root();

    auto form = ShowForm();
    // A folder that does not exist yet is measured by its nearest existing folder.
    RunSteps(*form, QStringLiteral("type Edit1 ") + sMount + QStringLiteral("/not/yet"));
    QCOMPARE(form->Label4->text(), QStringLiteral("Free disk space on ") + sMount +
                                       QStringLiteral(": ") + FormatFileSize(4194304));
}

void TestFolderInputs::longMountPointKeepsTheSizeInView_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<qlonglong>("free");
    QTest::newRow("61 characters")
        << QStringLiteral("/media/") + QString(48, u'x') + QStringLiteral("/backup") << 0LL;
    QTest::newRow("200 characters, a large size")
        << QStringLiteral("/srv/") + QString(187, u'y') + QStringLiteral("/deep/end")
        << 1125899906842624LL;
    QTest::newRow("wide letters") << QStringLiteral("/mnt/") + QString(80, u'W') << 5368709120LL;
}

void TestFolderInputs::longMountPointKeepsTheSizeInView()
{
    QFETCH(QString, mount);
    QFETCH(qlonglong, free);
#ifdef Q_OS_WIN
    QSKIP("mount points are POSIX folders");
#endif
    TFakeFileSystem fileSystem;
    auto form = FolderTyped(fileSystem, mount, free, mount + QStringLiteral("/folder"));

    const QString sLine =
        QStringLiteral("Free disk space on ") + mount + QStringLiteral(": ") + FormatFileSize(free);
    const QString sShown = form->Label4->text();
    QVERIFY2(sShown.startsWith(QStringLiteral("Free disk space on ") + mount.left(4)),
             qPrintable(sShown));
    QVERIFY2(sShown.endsWith(mount.right(2) + QStringLiteral(": ") + FormatFileSize(free)),
             qPrintable(sShown));
    QVERIFY2(sShown.contains(QChar(0x2026)), qPrintable(sShown));
    // The whole line, size and all, lies within the group, as far in from its right edge as from
    // its left.
    const QRect shown = form->Label4->geometry();
    QVERIFY2(shown.width() >= form->Label4->fontMetrics().horizontalAdvance(sShown),
             qPrintable(QString::number(shown.width())));
    QVERIFY2(
        shown.right() < form->GroupBox3->width() - shown.left(),
        qPrintable(QStringLiteral("%1 in %2").arg(shown.right()).arg(form->GroupBox3->width())));
    QCOMPARE(form->Label4->toolTip(), sLine);
}

void TestFolderInputs::folderChooser_data()
{
    QTest::addColumn<QString>("answer"); // "cancel", or a path below the test folder ("@" is it)
    QTest::addColumn<QString>("edit1");  // "kept": Edit1 is unchanged
    QTest::newRow("cancelled") << "cancel"
                               << "kept";
    QTest::newRow("existing folder") << "@/chosen"
                                     << "@/chosen";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("folder that does not exist") << "@/missing"
                                                << "kept";
    QTest::newRow("a file") << "@/file.txt"
                            << "kept";
    QTest::newRow("a link to a folder") << "@/link"
                                        << "@/link";
}

void TestFolderInputs::folderChooser()
{
    QFETCH(QString, answer);
    QFETCH(QString, edit1);
    QVERIFY(m_dir.isValid());
    // The canonical path has the links of the temporary folder resolved, so the texts compared
    // later have one fixed spelling.
    const QString sBase = QDir(m_dir.path()).canonicalPath() + QStringLiteral("/chooser");
    QVERIFY(QDir().mkpath(sBase + QStringLiteral("/chosen")));
    QFile file(sBase + QStringLiteral("/file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The result is not checked because the link is left over from an earlier row after the first
    // run; mkpath above, in contrast, succeeds for a folder that exists.
    QFile::link(sBase + QStringLiteral("/chosen"), sBase + QStringLiteral("/link"));
    // Only rows with an @ change here; "cancel", "kept" and the root contain none.
    answer.replace(u'@', sBase);
    edit1.replace(u'@', sBase);

    TFakeFileSystem fileSystem;
    fileSystem.sMountPoint = QStringLiteral("/chooser-mount");
    fileSystem.iFreeSpace = 2048;
    int iAsked = 0;
    QWidget *aParent = nullptr;
    SetFolderChooserHandler([&](QWidget *parent) -> std::optional<QString> {
        ++iAsked;
        aParent = parent;
        // Any other answer gets a slash appended, so ChosenFolderText has one to take off:
        // @/chosen/ must come out as @/chosen, while the root arrives as // and must come out as
        // /.
        if (answer == QStringLiteral("cancel"))
            return std::nullopt;
        // As the chooser gives it: no trailing delimiter except for the root.
        return ChosenFolderText(answer + u'/');
    });
    auto form = ShowForm();
    form->aJobServices.aFileSystem = &fileSystem;
    const QString sBefore = form->Edit1->text();
    // Replaces the line written at start-up, so a label that is still "marked" shows that the
    // click did not update it.
    form->Label4->setText(QStringLiteral("marked"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // The handler refers to local variables, so it is removed before the comparisons, which may
    // leave the function early.
    SetFolderChooserHandler({});

    QCOMPARE(iAsked, 1);
    QCOMPARE(aParent, form.get());
    // Cancelling, a missing folder and a plain file end alike: neither the edit nor the line below
    // it changes.
    if (edit1 == QStringLiteral("kept")) {
        QCOMPARE(form->Edit1->text(), sBefore);
        QCOMPARE(form->Label4->text(), QStringLiteral("marked"));
    } else {
        // For the link the text must be the link's own path and not that of the folder it leads
        // to.
        QCOMPARE(form->Edit1->text(), edit1);
        QCOMPARE(form->Label4->text(),
                 QStringLiteral("Free disk space on /chooser-mount: ") + FormatFileSize(2048));
    }
}

PLENWICK_QTEST_MAIN_WITH_MOUNTS(TestFolderInputs)
#include "tst_folder_inputs.moc"
