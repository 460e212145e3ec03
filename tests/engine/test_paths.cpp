#include "engine/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct TDriveCase
{
    const char16_t *sPath;
    const char16_t *sDrive;
};

TEST(PathsTest, WindowsDrivePart)
{
    const TDriveCase cases[] = {
        {u"C:\\x", u"C:"},
        {u"c:", u"c:"},
        {u"D:\\Data\\Sub\\", u"D:"},
        {u"d:data", u"d:"},
        {u"@:\\", u"@:"},
        {u"1:\\", u"1:"},
        {u"::", u"::"},
        {u"\\\\server\\share\\dir", u"\\\\server\\share"},
        {u"\\\\server\\share\\", u"\\\\server\\share"},
        {u"\\\\server\\share", u"\\\\server\\share"},
        {u"\\\\server", u"\\\\server"},
        {u"\\\\", u"\\\\"},
        {u"\\dir\\sub", u""},
        {u"Data\\Sub", u""},
        {u" C:\\x", u""},
        {u"C", u""},
        {u"", u""},
        {u"C/x", u""},
        {u"//server/share/dir", u""},
        {u"/home/user", u""},
    };
    for (const TDriveCase &c : cases) {
        const QString path = QString::fromUtf16(c.sPath);
        EXPECT_EQ(DrivePart(path, TPathRules::Windows), QString::fromUtf16(c.sDrive))
            << path.toStdString();
    }
}

TEST(PathsTest, PosixDrivePart)
{
    const TDriveCase cases[] = {
        {u"/", u"/"},          {u"/home/user/", u"/"},
        {u"//server/x", u"/"}, {u"relative/dir", u""},
        {u" /home", u""},      {u"", u""},
        {u"C:\\x", u""},       {u"\\\\server\\share", u""},
    };
    for (const TDriveCase &c : cases) {
        const QString path = QString::fromUtf16(c.sPath);
        EXPECT_EQ(DrivePart(path, TPathRules::Posix), QString::fromUtf16(c.sDrive))
            << path.toStdString();
    }
}

TEST(PathsTest, Delimiters)
{
    EXPECT_EQ(PathDelimiter(TPathRules::Windows), QLatin1Char('\\'));
    EXPECT_EQ(PathDelimiter(TPathRules::Posix), QLatin1Char('/'));
#ifdef Q_OS_WIN
    EXPECT_EQ(NativePathRules(), TPathRules::Windows);
#else
    EXPECT_EQ(NativePathRules(), TPathRules::Posix);
#endif
    EXPECT_EQ(PathDelimiter(), PathDelimiter(NativePathRules()));
}

TEST(PathsTest, WindowsDriveNumbers)
{
    const struct
    {
        char16_t sCharacter;
        int iNumber;
    } cases[] = {
        {u'A', 1},
        {u'C', 3},
        {u'Z', 26},
        {u'a', 33},
        {u'c', 35},
        {u'z', 58},
        {u'@', 0},
        {u'\\', 28},
        {u'0', 240},
        {u'9', 249},
        {u' ', 224},
        {u'\0', 192},
        {u'\xFF', 191},
        {u'\u0141', 1}, // only the low 8 bits of
                        // the code count
        {u'\u0140', 0},
        {u'\u00C3', 131},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowsDriveNumber(QChar(c.sCharacter)), c.iNumber) << int(c.sCharacter);

    // Every number is within 0..255 whatever the character.
    for (int code = 0; code <= 0xFFFF; code += 7) {
        const int n = WindowsDriveNumber(QChar(char16_t(code)));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 255);
        EXPECT_EQ((n + 64) % 256, code % 256);
    }
}

TEST(PathsTest, WindowsDriveRoots)
{
    EXPECT_EQ(WindowsDriveRoot(0), QString());
    EXPECT_EQ(WindowsDriveRoot(-1), QString());
    EXPECT_EQ(WindowsDriveRoot(1), QStringLiteral("A:\\"));
    EXPECT_EQ(WindowsDriveRoot(3), QStringLiteral("C:\\"));
    EXPECT_EQ(WindowsDriveRoot(26), QStringLiteral("Z:\\"));
    EXPECT_EQ(WindowsDriveRoot(35), QStringLiteral("c:\\"));
    EXPECT_EQ(WindowsDriveRoot(28), QStringLiteral("\\:\\"));
    EXPECT_EQ(WindowsDriveRoot(240), QString(QChar(char16_t(304))) + QStringLiteral(":\\"));
    // A lower-case letter's number leads back to the same letter.
    for (char16_t letter = u'a'; letter <= u'z'; ++letter)
        EXPECT_EQ(WindowsDriveRoot(WindowsDriveNumber(QChar(letter))).at(0), QChar(letter));
}

TEST(PathsTest, RefusedFileNames)
{
    const struct
    {
        const char16_t *sName;
        bool bWindows;
        bool bPosix;
    } cases[] = {
        {u"", true, true},      {u".", true, true},         {u"..", true, true},
        {u"...", false, false}, {u".hidden", false, false}, {u"File0.txt", false, false},
        {u"a/b", true, true},   {u"/", true, true},         {u"../x", true, true},
        {u"a\\b", true, false}, {u"\\", true, false},       {u"..\\x", true, false},
        {u" . ", false, false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.sName);
        EXPECT_EQ(IsRefusedFileName(name, TPathRules::Windows), c.bWindows) << name.toStdString();
        EXPECT_EQ(IsRefusedFileName(name, TPathRules::Posix), c.bPosix) << name.toStdString();
    }
}

// Text that would not reach the system as it stands: a U+0000 ends a path early everywhere; a lone
// surrogate has no encoded file name and would come out as another character.
TEST(PathsTest, TextNotCarriedWholeIsRefusedForNamesAndFolders)
{
    const QString nul = QStringLiteral("keep") + QChar(u'\0') + QStringLiteral("0.txt");
    const QString loneSurrogate = QStringLiteral("a") + QChar(char16_t(0xD800)) + QStringLiteral("b");
    const QString folderWithNul = QStringLiteral("/tmp/victim") + QChar(u'\0') + QStringLiteral("/sub/");
    const struct
    {
        QString sText;
        bool bWindows;
        bool bPosix;
    } cases[] = {
        {nul, true, true},
        {QString(QChar(u'\0')), true, true},
        {folderWithNul, true, true},
        {loneSurrogate, false, true},
        {QStringLiteral("caf\u00e9 \U0001F600.txt"), false, false},
        {QStringLiteral("/tmp/plain/"), false, false},
    };
    for (const auto &c : cases) {
        const std::string shown = c.sText.toUtf8().toHex().toStdString();
        EXPECT_EQ(IsPathTextCarried(c.sText, TPathRules::Windows), !c.bWindows) << shown;
        EXPECT_EQ(IsPathTextCarried(c.sText, TPathRules::Posix), !c.bPosix) << shown;
        EXPECT_EQ(IsRefusedFolderName(c.sText, TPathRules::Posix), c.bPosix) << shown;
        EXPECT_EQ(IsRefusedFolderName(c.sText, TPathRules::Windows), c.bWindows) << shown;
        if (!c.sText.contains(QLatin1Char('/'))) {
            EXPECT_EQ(IsRefusedFileName(c.sText, TPathRules::Posix), c.bPosix) << shown;
            EXPECT_EQ(IsRefusedFileName(c.sText, TPathRules::Windows), c.bWindows) << shown;
        }
    }
}

QString WithoutDelimiter(QString folder)
{
    folder.chop(1);
    return folder;
}

TEST(PathsTest, ExecutableFolderWithoutApplicationObject)
{
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "an application object already exists in this process";
    const QString folder = ExecutableFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(PathDelimiter()));
    EXPECT_TRUE(QFileInfo(QDir::fromNativeSeparators(folder)).isDir());
#ifdef Q_OS_LINUX
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(WithoutDelimiter(folder), QFileInfo(executable).absolutePath());
#endif
}

TEST(PathsTest, ExecutableFolderWithApplicationObject)
{
    int argc = 1;
    char name[] = "engine_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const QString folder = ExecutableFolder();
    EXPECT_TRUE(folder.endsWith(PathDelimiter()));
    EXPECT_EQ(QDir::fromNativeSeparators(WithoutDelimiter(folder)),
              QCoreApplication::applicationDirPath());
}

} // namespace
