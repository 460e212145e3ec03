/*
 * Checks the path helpers: drive parts, delimiters, drive numbers, refused names and the folder
 * the program works in. Most tests are tables that name the path rules explicitly, so Windows and
 * Posix behaviour are both checked on whatever system runs them. The tests that ask about this
 * process work on its real executable folder instead. The last one also changes HOME and puts a
 * fake file system in place, then expects the pure lookup's answer from the combined one.
 */
#include "engine/paths.h"
#include "tests/support/fake_file_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

// Pairs a path with the drive part expected of it; an empty sDrive means that the path has none.
struct TDriveCase
{
    const char16_t *sPath;
    const char16_t *sDrive;
};

// The drive part is either the first two characters, when the second is a colon, or a leading
// \\server\share without what follows it. The first character need not be a letter, as "1:" and
// "::" show, but a leading blank moves the colon to third place and leaves no drive. Forward
// slashes do not start a share here.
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

// Under these rules the drive part is a single "/" for a path that starts with one, so
// "//server/x" gives "/" and not a share. Windows forms count as relative text.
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
    // Without an argument the delimiter must follow the rules of the system the test was built
    // for.
    EXPECT_EQ(PathDelimiter(), PathDelimiter(NativePathRules()));
}

// The number is the low byte of the character code minus 64, wrapped into 0 to 255. 'A' is 65 and
// gives 1; '0' is 48, and 48 - 64 = -16 wraps to 240.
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
        // The step of 7 shares no factor with 256, so the loop still meets each possible low byte
        // many times without visiting all 65536 codes.
        const int n = WindowsDriveNumber(QChar(char16_t(code)));
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 255);
        // Undoes the subtraction: adding 64 again must give back the low byte of the code. For
        // code 7 the number is 199, and 199 + 64 = 263 leaves 7.
        EXPECT_EQ((n + 64) % 256, code % 256);
    }
}

TEST(PathsTest, WindowsDriveRoots)
{
    // Numbers below 1 stand for no drive and give an empty text, so '@', whose number is 0, has no
    // root.
    EXPECT_EQ(WindowsDriveRoot(0), QString());
    EXPECT_EQ(WindowsDriveRoot(-1), QString());
    EXPECT_EQ(WindowsDriveRoot(1), QStringLiteral("A:\\"));
    EXPECT_EQ(WindowsDriveRoot(3), QStringLiteral("C:\\"));
    EXPECT_EQ(WindowsDriveRoot(26), QStringLiteral("Z:\\"));
    EXPECT_EQ(WindowsDriveRoot(35), QStringLiteral("c:\\"));
    EXPECT_EQ(WindowsDriveRoot(28), QStringLiteral("\\:\\"));
    // The root's character has the code number + 64 and is not cut back to 8 bits. '0' therefore
    // does not come back from its number 240: 240 + 64 is 304, not 48.
    EXPECT_EQ(WindowsDriveRoot(240), QString(QChar(char16_t(304))) + QStringLiteral(":\\"));
    // A lower-case letter's number leads back to the same letter.
    for (char16_t letter = u'a'; letter <= u'z'; ++letter)
        EXPECT_EQ(WindowsDriveRoot(WindowsDriveNumber(QChar(letter))).at(0), QChar(letter));
}

// Empty names, "." and ".." are refused as whole names only, so "..." and ".hidden" pass, and " .
// " passes because blanks are not trimmed. "/" is refused under both rules, the backslash only
// under Windows rules, since Posix allows it within a name.
TEST(PathsTest, RefusedFileNames)
{
    const struct
    {
        const char16_t *sName;
        // True means that the name is refused under these rules.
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
    // The zero character is added as a QChar so that it becomes part of the QString, which keeps
    // its own length and does not end there.
    const QString nul = QStringLiteral("keep") + QChar(u'\0') + QStringLiteral("0.txt");
    // U+D800 is the first half of a surrogate pair; followed by "b" it has no second half.
    const QString loneSurrogate =
        QStringLiteral("a") + QChar(char16_t(0xD800)) + QStringLiteral("b");
    const QString folderWithNul =
        QStringLiteral("/tmp/victim") + QChar(u'\0') + QStringLiteral("/sub/");
    // A lone surrogate is refused under Posix rules only, while U+0000 is refused under both. The
    // last row holds both halves in the wrong order, so neither completes the other, whereas the
    // emoji row holds a proper pair and passes.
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
        {QString(QChar(char16_t(0xFEFF))) + QStringLiteral("bom.txt"), false, false},
        {QString(QChar(char16_t(0xDC00))) + QChar(char16_t(0xD800)), false, true},
    };
    for (const auto &c : cases) {
        // Hexadecimal keeps a zero character visible in the failure message.
        const std::string shown = c.sText.toUtf8().toHex().toStdString();
        // The flags say "refused", so the text counts as carried exactly when the flag is false.
        EXPECT_EQ(IsPathTextCarried(c.sText, TPathRules::Windows), !c.bWindows) << shown;
        EXPECT_EQ(IsPathTextCarried(c.sText, TPathRules::Posix), !c.bPosix) << shown;
        EXPECT_EQ(IsRefusedFolderName(c.sText, TPathRules::Posix), c.bPosix) << shown;
        EXPECT_EQ(IsRefusedFolderName(c.sText, TPathRules::Windows), c.bWindows) << shown;
        // A "/" alone makes a file name refused, which would hide the reason tested here;
        // "/tmp/plain/" is a good folder but no file name.
        if (!c.sText.contains(QLatin1Char('/'))) {
            EXPECT_EQ(IsRefusedFileName(c.sText, TPathRules::Posix), c.bPosix) << shown;
            EXPECT_EQ(IsRefusedFileName(c.sText, TPathRules::Windows), c.bWindows) << shown;
        }
    }
}

// Brings a folder into the form Qt returns, without a trailing separator. It cuts the last
// character whatever it is, so callers must pass text that ends in a delimiter.
QString WithoutDelimiter(QString folder)
{
    folder.chop(1);
    return folder;
}

TEST(PathsTest, ExecutableFolderWithoutApplicationObject)
{
    // The case can only be tested while no application object exists, so a test main that creates
    // one leads to a skip rather than a misleading pass.
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "an application object already exists in this process";
    const QString folder = ExecutableFolder();
    // Stops here on an empty folder, since the checks below would say nothing useful about it.
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith(PathDelimiter()));
    EXPECT_TRUE(QFileInfo(QDir::fromNativeSeparators(folder)).isDir());
#ifdef Q_OS_LINUX
    // /proc/self/exe is a link to the running program; the canonical path follows it to the real
    // file.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(WithoutDelimiter(folder), QFileInfo(executable).absolutePath());
#endif
}

TEST(PathsTest, ExecutableFolderWithApplicationObject)
{
    // QCoreApplication keeps a reference to argc and uses argv while it lives, so both are
    // declared before it and outlast it.
    int argc = 1;
    char name[] = "engine_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const QString folder = ExecutableFolder();
    EXPECT_TRUE(folder.endsWith(PathDelimiter()));
    // applicationDirPath uses "/" on all systems, hence the conversion before comparing.
    EXPECT_EQ(QDir::fromNativeSeparators(WithoutDelimiter(folder)),
              QCoreApplication::applicationDirPath());
}

// bWritable is handed to ProgramFolder as a given, so the table needs no real folders or
// permissions.
struct TProgramFolderCase
{
    const char16_t *sExecutableFolder;
    bool bWritable;
    const char16_t *sHome;
    const char16_t *sExpected;
};

// A system folder leads to the home folder even when writable. Any other folder is kept if
// writable and otherwise also gives way to the home folder. The result ends in exactly one "/", so
// a home of "/" stays "/" and is not doubled.
TEST(PathsTest, ProgramFolderPosix)
{
    const TProgramFolderCase cases[] = {
        // Installed where the system keeps programs: the home folder.
        {u"/usr/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/usr/local/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/usr/", true, u"/home/ann", u"/home/ann/"},
        {u"/usr", true, u"/home/ann", u"/home/ann/"},
        {u"/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/sbin/", true, u"/home/ann", u"/home/ann/"},
        {u"/lib/plenwick/", true, u"/home/ann", u"/home/ann/"},
        {u"/lib64/plenwick/", true, u"/home/ann", u"/home/ann/"},
        {u"/opt/plenwick/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/snap/plenwick/12/usr/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/app/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/nix/store/0abc-plenwick-1.0.2/bin/", true, u"/home/ann", u"/home/ann/"},
        // The same folders written another way.
        {u"//usr/bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/usr/./bin/", true, u"/home/ann", u"/home/ann/"},
        {u"/home/../usr/bin/", true, u"/home/ann", u"/home/ann/"},
        // Names that only begin like a system folder are the user's own.
        {u"/usrlocal/bin/", true, u"/home/ann", u"/usrlocal/bin/"},
        {u"/optional/", true, u"/home/ann", u"/optional/"},
        {u"/binaries/", true, u"/home/ann", u"/binaries/"},
        {u"/lib32/", true, u"/home/ann", u"/lib32/"},
        {u"/library/", true, u"/home/ann", u"/library/"},
        {u"/snapshots/", true, u"/home/ann", u"/snapshots/"},
        {u"/application/", true, u"/home/ann", u"/application/"},
        {u"/nix/storage/", true, u"/home/ann", u"/nix/storage/"},
        {u"/nix/", true, u"/home/ann", u"/nix/"},
        {u"/home/ann/usr/bin/", true, u"/home/ann", u"/home/ann/usr/bin/"},
        // A build folder, a folder the user unpacked: kept while the user may write there.
        {u"/home/ann/plenwick/build/default/app/", true, u"/home/ann",
         u"/home/ann/plenwick/build/default/app/"},
        {u"/home/ann/Downloads/plenwick/", true, u"/home/ann", u"/home/ann/Downloads/plenwick/"},
        {u"/home/ann/Downloads/plenwick/", false, u"/home/ann", u"/home/ann/"},
        {u"/srv/shared/tools/", false, u"/home/ann", u"/home/ann/"},
        // One trailing "/" on either folder.
        {u"/home/ann/plenwick", true, u"/home/ann", u"/home/ann/plenwick/"},
        {u"/usr/bin/", true, u"/home/ann/", u"/home/ann/"},
        {u"/usr/bin/", true, u"/", u"/"},
    };
    for (const auto &c : cases) {
        const QString folder = QString::fromUtf16(c.sExecutableFolder);
        EXPECT_EQ(
            ProgramFolder(folder, c.bWritable, QString::fromUtf16(c.sHome), TPathRules::Posix),
            QString::fromUtf16(c.sExpected))
            << folder.toStdString() << (c.bWritable ? " writable" : " not writable");
    }
}

// Neither a folder that is not writable nor one that Posix rules would call a system folder
// changes the answer under Windows rules; the home folder is not used.
TEST(PathsTest, ProgramFolderWindowsKeepsTheExecutableFolder)
{
    const TProgramFolderCase cases[] = {
        {u"C:\\Program Files\\Plenwick\\", false, u"C:\\Users\\ann",
         u"C:\\Program Files\\Plenwick\\"},
        {u"D:\\Tools\\", true, u"C:\\Users\\ann", u"D:\\Tools\\"},
        {u"/usr/bin/", true, u"/home/ann", u"/usr/bin/"},
    };
    for (const auto &c : cases) {
        const QString folder = QString::fromUtf16(c.sExecutableFolder);
        EXPECT_EQ(
            ProgramFolder(folder, c.bWritable, QString::fromUtf16(c.sHome), TPathRules::Windows),
            QString::fromUtf16(c.sExpected))
            << folder.toStdString();
    }
}

// Whole path parts must match, with upper and lower case told apart: "/usr" covers "/usr/share/x"
// but not "/usrlocal". Of "/nix" only the store counts, and a relative "usr/bin" does not.
TEST(PathsTest, SystemFolders)
{
    const std::pair<const char16_t *, bool> cases[] = {
        {u"/usr", true},       {u"/usr/", true},      {u"/usr/share/x", true},
        {u"/bin", true},       {u"/sbin", true},      {u"/lib", true},
        {u"/lib64", true},     {u"/opt", true},       {u"/snap", true},
        {u"/app", true},       {u"/nix/store", true}, {u"/nix/store/x", true},
        {u"/usrlocal", false}, {u"/optional", false}, {u"/nix", false},
        {u"/", false},         {u"/home/ann", false}, {u"usr/bin", false},
        {u"", false},          {u"/tmp/usr", false},  {u"/Usr/bin", false},
    };
    for (const auto &[folder, system] : cases)
        EXPECT_EQ(IsSystemFolder(QString::fromUtf16(folder)), system)
            << QString::fromUtf16(folder).toStdString();
}

// The lookup puts together this process's executable folder, what the file services say of it
// and the home folder of the environment.
TEST(PathsTest, ProgramFolderOfThisProcess)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the executable folder is kept as it is on Windows";
#else
    // Puts HOME back when the test ends, also when an ASSERT leaves it early. Otherwise later
    // tests in this process would see the made-up home folder.
    struct THomeGuard
    {
        // Needed besides the saved value, because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        bool bHad = qEnvironmentVariableIsSet("HOME");
        QByteArray aSaved = qgetenv("HOME");
        ~THomeGuard()
        {
            if (bHad)
                qputenv("HOME", aSaved);
            else
                qunsetenv("HOME");
        }
    } homeGuard;
    qputenv("HOME", QByteArrayLiteral("/home/plenwick-test-home"));
    const QString executableFolder = ExecutableFolder();
    // The rest relies on this: from a system folder the home folder would be the answer in both
    // cases, and the writable one below could not give the executable folder.
    ASSERT_FALSE(IsSystemFolder(executableFolder)) << executableFolder.toStdString();

    TFakeFileSystem fs(nullptr);
    fs.bFolderWritable = false;
    EXPECT_EQ(ProgramFolder(fs), QStringLiteral("/home/plenwick-test-home/"));
    // Checked between the two lookups, so it covers the first alone: one question, about the
    // executable folder as it stands with its trailing delimiter.
    EXPECT_EQ(fs.aWritableAsked, QStringList{executableFolder});

    fs.bFolderWritable = true;
    EXPECT_EQ(ProgramFolder(fs), executableFolder);
#endif
}

} // namespace
