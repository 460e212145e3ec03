// The command line read in-process: each row is one argument list and the settings it gives, or
// the error line it is refused with.

#include "cli/cli_options.h"

#include <QByteArray>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

// Shown when two settings differ.
void PrintTo(const TCliOptions &options, std::ostream *out)
{
    // Googletest finds PrintTo by argument-dependent lookup, so this overload has to stay outside
    // the unnamed namespace below, beside the type it prints. Enumerations are shown as their
    // numbers, and an unset seed or hash as "none", which tells an unset seed from seed 0.
    const TJobSettings &s = options.aSettings;
    *out << "count " << s.iCount << ", folder " << s.sFolder.toStdString() << ", content "
         << int(s.iContent) << " '" << QString(s.sLetter).toStdString() << "', sizes "
         << int(s.aSizes.iMode) << " " << s.aSizes.iFirst << "/" << s.aSizes.iStep << "/"
         << s.aSizes.iSecond << " x" << s.aSizes.iUnitBytes << ", naming " << int(s.iNaming) << " '"
         << s.sTemplate.toStdString() << "', seed "
         << (options.iSeed ? std::to_string(*options.iSeed) : "none") << ", json " << options.bJson
         << ", quiet " << options.bQuiet << ", digits " << s.iOrdinalWidth << ", decimal '"
         << QString(s.sDecimalSymbol).toStdString() << "', no-clobber " << options.bNoClobber
         << ", same names " << options.bAllowSameNames << ", dry run " << options.bDryRun
         << ", manifest '" << options.sManifest.toStdString() << "', hash "
         << (options.iHash ? HashKindName(*options.iHash).toStdString() : "none")
         << ", compressible " << s.iCompressiblePercent << ", dedupe " << s.iDedupePercent
         << ", tree " << s.aTree.iDepth << "," << s.aTree.iFanout << "/" << s.aTree.iFilesPerFolder
         << ", shard " << s.aShard.iIndex << "/" << s.aShard.iCount;
}

namespace {

// Given to the parser as the current folder, so "." comes out as /work/here wherever the tests are
// started. It must stay above kCases: namespace-scope objects of one source are built in the order
// they are written, and the rows copy this string while they are built.
const QString kCurrent = QStringLiteral("/work/here");

// A row is an accepted list when aExpected is set and a refused one when it is not. The rows use
// designated initializers, which C++ requires in declaration order, so moving a field here stops
// rows that set it from compiling.
struct TParseCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *sName;
    // The arguments without the program name, which the test puts in front.
    QStringList aArguments;
    // Changes to the defaults that the arguments must make; unset for a refused list.
    std::function<void(TCliOptions &)> aExpected = {};
    // For a refused list: parts the one error line must hold.
    QStringList aErrorParts = {};
    // A null string stands for a current folder that cannot be found: an absolute folder is still
    // accepted then, a relative one is refused.
    QString sCurrentFolder = kCurrent;
    QMap<QString, QString> aEnvironment = {}; // what --shard auto reads
};

// Lets googletest show a row by its name instead of dumping the bytes of the struct. It sits in
// the same unnamed namespace as TParseCase, where argument-dependent lookup finds it.
void PrintTo(const TParseCase &c, std::ostream *out)
{
    *out << c.sName;
}

// The options expected from "." alone. They start from the struct's own defaults, so a row names
// only what its arguments change, and changing a default in TCliOptions moves the expectation
// along with it. The literal value of a default therefore needs a check of its own, as
// SizeNamesTakeAPoint does for the decimal symbol.
TCliOptions Defaults()
{
    TCliOptions options;
    options.aSettings.sFolder = kCurrent;
    return options;
}

// Holds no state: it only ties the table's rows to the test body, which runs once for each row on
// a fresh object.
class CliParse : public ::testing::TestWithParam<TParseCase>
{
};

TEST_P(CliParse, GivesTheSettingsOrOneErrorLine)
{
    const TParseCase &c = GetParam();
    // The parser expects the program name as the first element, as in argv, and would otherwise be
    // handed the row's first argument in its place.
    QStringList arguments{QStringLiteral("plenwick-cli")};
    arguments << c.aArguments;
    const TCliParseResult result = ParseCliArguments(arguments, c.sCurrentFolder, c.aEnvironment);
    // An empty std::function tests as false, and that alone marks a refusal. A row that expects
    // the plain defaults must therefore still give a function that does nothing, as "Defaults" and
    // "ShardOneOfOneWithoutSeed" do.
    if (c.aExpected) {
        // Stops here on a refusal, since there are no settings worth comparing then; the printed
        // text is the error line that tells why the list was not taken.
        ASSERT_EQ(result.iKind, TCliParseKind::Run) << result.sText.toStdString();
        TCliOptions expected = Defaults();
        c.aExpected(expected);
        // Compares the options as a whole rather than the fields the row names, so an option that
        // also changes some other compared setting fails its row.
        EXPECT_EQ(result.aOptions, expected);
    } else {
        ASSERT_EQ(result.iKind, TCliParseKind::Error);
        // The error text has no line feed even at its end, unlike the usage and version texts,
        // which carry their own.
        EXPECT_FALSE(result.sText.contains(QLatin1Char('\n'))) << result.sText.toStdString();
        EXPECT_TRUE(result.sText.startsWith(QStringLiteral("plenwick-cli: ")))
            << result.sText.toStdString();
        // Parts are looked for instead of the whole line, so the wording around them may change.
        // They usually hold the option and the quoted value, the two things a user needs to find
        // the mistake.
        for (const QString &part : c.aErrorParts)
            EXPECT_TRUE(result.sText.contains(part))
                << result.sText.toStdString() << " lacks " << part.toStdString();
    }
}

// The rows are independent and their order has no meaning. Several refused rows leave out the
// folder, such as "-n 2147483648": they also show that a bad value gives an error line and not the
// usage text for a missing folder.
const TParseCase kCases[] = {
    {.sName = "Defaults", .aArguments = {"."}, .aExpected = [](TCliOptions &) {}},
    {.sName = "CountSizeAndUnit",
     .aArguments = {"-n", "5", "--size", "7", "-u", "B", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The unit B multiplies by 1, so 7 stays 7 bytes. Sizes are turned into bytes while
             // parsing, which is why iUnitBytes is 1 here and stays 1 with larger units too.
             o.aSettings.iCount = 5;
             o.aSettings.aSizes.iFirst = 7;
             o.aSettings.aSizes.iUnitBytes = 1;
         }},
    {.sName = "UnitBeforeTheSize",
     .aArguments = {"-u", "gib", "--size", "2147483647", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.aSizes.iFirst = 2147483647LL << 30; }},
    {.sName = "GrowingWithANegativeStep",
     .aArguments = {"--grow", "3,-2", "--unit", "KiB", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The unit applies to the start and to the step, sign included: 3 * 1024 = 3072 and
             // -2 * 1024 = -2048. The whole struct is replaced, so each field is written out,
             // including the unused second size.
             o.aSettings.aSizes = {.iMode = TSizeMode::Growing,
                                   .iFirst = 3072,
                                   .iStep = -2048,
                                   .iSecond = 0,
                                   .iUnitBytes = 1};
         }},
    {.sName = "UnitWithoutASizeIsOneOfIt",
     .aArguments = {"-u", "KB", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.aSizes.iFirst = 1000; }},
    {.sName = "RandomBoundsInEitherOrder",
     .aArguments = {"--random", "9K,4", "."},
     .aExpected =
         [](TCliOptions &o) {
             // Each bound takes its own suffix: 9K is 9 * 1024 = 9216, while the bare 4 is 4
             // bytes. The bounds are kept in the order given and not sorted, so iFirst may be the
             // larger one.
             o.aSettings.aSizes.iMode = TSizeMode::Random;
             o.aSettings.aSizes.iFirst = 9216;
             o.aSettings.aSizes.iSecond = 4;
         }},
    {.sName = "OneLetter",
     .aArguments = {"-c", "LETTER:z", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The word before the colon is read without regard to case; the letter after it is
             // the value and arrives as typed.
             o.aSettings.iContent = TContentKind::Letter;
             o.aSettings.sLetter = QLatin1Char('z');
         }},
    {.sName = "RandomLetters",
     .aArguments = {"--content", "letters", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iContent = TContentKind::RandomLetters; }},
    {.sName = "RandomBytesWithASeed",
     .aArguments = {"-c", "random-bytes", "--seed", "18446744073709551615", "."},
     .aExpected =
         [](TCliOptions &o) {
             // A seed may use all 64 unsigned bits: 18446744073709551615 is 2^64 - 1, the largest
             // accepted. One more is refused in "SeedTooLarge", so it does not wrap round to 0.
             o.aSettings.iContent = TContentKind::RandomBytes;
             o.iSeed = std::numeric_limits<quint64>::max();
         }},
    {.sName = "NamingAndTemplate",
     .aArguments = {"--name", "x_%s.bin", "--naming", "size", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The template is stored as written, with its %s still in place.
             o.aSettings.sTemplate = QStringLiteral("x_%s.bin");
             o.aSettings.iNaming = TNamingKind::SizeAppended;
         }},
    {.sName = "BlankTemplateIsTheDefault",
     .aArguments = {"--name", "   ", "--naming", "random", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iNaming = TNamingKind::RandomString; }},
    {.sName = "JsonAndQuietCompacted",
     .aArguments = {"--json", "-qn4", "."},
     .aExpected =
         [](TCliOptions &o) {
             // "-qn4" is one argument with two options in it: the flag -q, then -n with its value
             // 4 attached.
             o.bJson = true;
             o.bQuiet = true;
             o.aSettings.iCount = 4;
         }},
    {.sName = "RepeatedOptionTakesTheLast",
     .aArguments = {"--count", "2", "--count", "3", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iCount = 3; }},
    {.sName = "RelativeFolderMadePlain",
     .aArguments = {"a/./b/../c/"},
     .aExpected = [](TCliOptions &o) { o.aSettings.sFolder = QStringLiteral("/work/here/a/c"); }},
    {.sName = "AbsoluteFolderWithoutACurrentOne",
     .aArguments = {"/data/out"},
     .aExpected = [](TCliOptions &o) { o.aSettings.sFolder = QStringLiteral("/data/out"); },
     .sCurrentFolder = QString()},
    {.sName = "FolderAfterDoubleDash",
     .aArguments = {"--", "-dash"},
     .aExpected = [](TCliOptions &o) { o.aSettings.sFolder = QStringLiteral("/work/here/-dash"); }},
    {.sName = "NoClobberShort",
     .aArguments = {"-N", "."},
     .aExpected = [](TCliOptions &o) { o.bNoClobber = true; }},
    {.sName = "NoClobberLong",
     .aArguments = {".", "--no-clobber"},
     .aExpected = [](TCliOptions &o) { o.bNoClobber = true; }},
    {.sName = "AllowSameNames",
     .aArguments = {"--allow-same-names", "."},
     .aExpected = [](TCliOptions &o) { o.bAllowSameNames = true; }},
    {.sName = "DryRun",
     .aArguments = {"--dry-run", "--json", "."},
     .aExpected =
         [](TCliOptions &o) {
             o.bDryRun = true;
             o.bJson = true;
         }},
    {.sName = "DigitsGiven",
     .aArguments = {"--digits", "3", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iOrdinalWidth = 3; }},
    {.sName = "DigitsAtMost",
     .aArguments = {"--digits", "10", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iOrdinalWidth = 10; }},
    {.sName = "DigitsAutoOfTheLastNumber",
     .aArguments = {"--digits", "auto", "-n", "1000", "."},
     .aExpected =
         [](TCliOptions &o) {
             // Numbering starts at 0, so 1000 files end at 999 and need 3 digits. Taking the width
             // of the count itself would give 4.
             o.aSettings.iCount = 1000;
             o.aSettings.iOrdinalWidth = 3;
         }},
    {.sName = "DigitsAutoOfOneFile",
     .aArguments = {"--digits", "AUTO", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.iOrdinalWidth = 1; }},
    {.sName = "DigitsAutoOfElevenFiles",
     .aArguments = {"-n", "11", "--digits", "auto", "."},
     .aExpected =
         [](TCliOptions &o) {
             // Eleven files end at number 10, the first that needs 2 digits; ten files would end
             // at 9 and need 1. The count comes before --digits here and after it in the row for
             // 1000 files, so auto has to be worked out once all options are read.
             o.aSettings.iCount = 11;
             o.aSettings.iOrdinalWidth = 2;
         }},
    {.sName = "DigitsZero",
     .aArguments = {"--digits", "0", "."},
     .aErrorParts = {"invalid value for --digits", "'0'", "from 1 to 10, or auto"}},
    {.sName = "DigitsEleven",
     .aArguments = {"--digits", "11", "."},
     .aErrorParts = {"--digits", "'11'"}},
    {.sName = "DigitsNotANumber",
     .aArguments = {"--digits", "3x", "."},
     .aErrorParts = {"--digits", "'3x'"}},
    {.sName = "DigitsWithSizeNames",
     .aArguments = {"--digits", "3", "--naming", "size", "."},
     .aErrorParts = {"--digits 3 needs ordinal names, not --naming size"}},
    {.sName = "DigitsWithRandomNames",
     .aArguments = {"--naming", "random", "--digits", "auto", "."},
     .aErrorParts = {"--digits auto needs ordinal names, not --naming random"}},
    {.sName = "CountOutOfRange",
     .aArguments = {"-n", "2147483648"},
     .aErrorParts = {"invalid value for --count", "'2147483648'"}},
    {.sName = "NegativeSize", .aArguments = {"--size", "-1"}, .aErrorParts = {"--size", "'-1'"}},
    {.sName = "GrowWithoutAStep",
     .aArguments = {"--grow", "1"},
     .aErrorParts = {"--grow", "START,STEP"}},
    {.sName = "UnknownUnit", .aArguments = {"-u", "TiBs"}, .aErrorParts = {"--unit", "'TiBs'"}},
    {.sName = "SizeOfHalfAByte",
     .aArguments = {"--size", "1.5B"},
     .aErrorParts = {"--size", "'1.5B'", "whole"}},
    {.sName = "SizeBeyondSixtyThreeBits",
     .aArguments = {"--size", "8E"},
     .aErrorParts = {"--size", "'8E'", "9223372036854775807"}},
    {.sName = "SizeWithABlank",
     .aArguments = {"--size", "1 K"},
     .aErrorParts = {"--size", "'1 K'"}},
    {.sName = "SuffixAlone", .aArguments = {"--size", "K"}, .aErrorParts = {"--size", "'K'"}},
    {.sName = "NegativeRandomBound",
     .aArguments = {"--random", "1,-1"},
     .aErrorParts = {"--random", "'1,-1'"}},
    {.sName = "LetterThatIsNotALetter",
     .aArguments = {"-c", "letter:1"},
     .aErrorParts = {"--content", "'letter:1'"}},
    {.sName = "UnknownNaming",
     .aArguments = {"--naming", "sizes"},
     .aErrorParts = {"--naming", "'sizes'"}},
    {.sName = "TemplateLeavingTheFolder",
     .aArguments = {"--name", "../x%s"},
     .aErrorParts = {"--name", "'../x0'"}},
    {.sName = "TemplateMadeBadOnlyBySizeNames",
     .aArguments = {"--naming", "size", "--name", "%.0s"},
     .aErrorParts = {"--name", "''"}},
    {.sName = "SeedTooLarge",
     .aArguments = {"--seed", "18446744073709551616"},
     .aErrorParts = {"--seed"}},
    {.sName = "TwoSizeModes",
     .aArguments = {"--size", "1", "--random", "1,2"},
     .aErrorParts = {"--size and --random cannot be combined"}},
    {.sName = "TwoFolders", .aArguments = {"a", "b"}, .aErrorParts = {"'a', 'b'"}},
    {.sName = "UnknownOption", .aArguments = {"--bogus"}, .aErrorParts = {"bogus"}},
    {.sName = "MissingValue", .aArguments = {"--count"}, .aErrorParts = {"--count"}},
    {.sName = "RelativeFolderWithoutACurrentOne",
     .aArguments = {"out"},
     .aErrorParts = {"current folder cannot be found"},
     .sCurrentFolder = QString()},
    {.sName = "EmptyFolder", .aArguments = {""}, .aErrorParts = {"FOLDER is empty", "'.'"}},
    {.sName = "ManifestBesideTheCurrentFolderIsSha256",
     .aArguments = {"--manifest", "sums/MANIFEST", "."},
     .aExpected =
         [](TCliOptions &o) {
             // A relative manifest path is completed from the current folder. Asking for a
             // manifest also turns hashing on, with SHA-256 when no --hash is given.
             o.sManifest = QStringLiteral("/work/here/sums/MANIFEST");
             o.iHash = THashKind::Sha256;
         }},
    {.sName = "Xxh128ForTheJsonAlone",
     .aArguments = {"--hash", "XXH128", "."},
     .aExpected = [](TCliOptions &o) { o.iHash = THashKind::Xxh128; }},
    {.sName = "UnknownHash",
     .aArguments = {"--hash", "md5", "."},
     .aErrorParts = {"--hash", "md5"}},
    {.sName = "EmptyManifest",
     .aArguments = {"--manifest", "", "."},
     .aErrorParts = {"--manifest"}},
    {.sName = "ShapedRandomBytes",
     .aArguments = {"-c", "random-bytes", "--compressible", "60", "--dedupe", "0", "."},
     .aExpected =
         [](TCliOptions &o) {
             // --dedupe 0 is accepted and equals the default, so only the compressible share
             // differs. Both shares go with random bytes: "DedupeOfZeroBytes" shows the refusal
             // without that content.
             o.aSettings.iContent = TContentKind::RandomBytes;
             o.aSettings.iCompressiblePercent = 60;
         }},
    {.sName = "CompressibleOverAHundred",
     .aArguments = {"-c", "random-bytes", "--compressible", "101", "."},
     .aErrorParts = {"--compressible", "0 to 100"}},
    {.sName = "DedupeOfZeroBytes",
     .aArguments = {"--dedupe", "50", "."},
     .aErrorParts = {"--content random-bytes"}},
    {.sName = "Tree",
     .aArguments = {"--tree", "2,10", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.aTree = {.iDepth = 2, .iFanout = 10}; }},
    {.sName = "FilesPerFolder",
     .aArguments = {"--files-per-dir", "1000", "."},
     .aExpected = [](TCliOptions &o) { o.aSettings.aTree = {.iFilesPerFolder = 1000}; }},
    {.sName = "TreeWithoutFanout", .aArguments = {"--tree", "2", "."}, .aErrorParts = {"--tree"}},
    {.sName = "TreeOfNoLevels", .aArguments = {"--tree", "0,4", "."}, .aErrorParts = {"--tree"}},
    {.sName = "TreeTooWide",
     .aArguments = {"--tree", "5,100", "."},
     .aErrorParts = {"--tree", "16777216"}},
    {.sName = "Preallocate",
     .aArguments = {"--allocate", "preallocate", "."},
     .aExpected = [](TCliOptions &o) { o.iAllocation = TAllocation::Preallocate; }},
    {.sName = "SparseLetters",
     .aArguments = {"--allocate", "sparse", "-c", "letters", "."},
     .aErrorParts = {"--allocate sparse", "--content zero"}},
    {.sName = "UnknownAllocation",
     .aArguments = {"--allocate", "fast", "."},
     .aErrorParts = {"--allocate", "write, preallocate, sparse or reserve"}},
    {.sName = "FsyncAtTheEnd",
     .aArguments = {"--fsync", "end", "."},
     .aExpected = [](TCliOptions &o) { o.iSync = TSyncMode::End; }},
    {.sName = "FsyncEachFile",
     .aArguments = {"--fsync", "FILE", "."},
     .aExpected = [](TCliOptions &o) { o.iSync = TSyncMode::File; }},
    // Given, none holds even with a manifest, whose default is end.
    {.sName = "FsyncNone",
     .aArguments = {"--fsync", "none", "."},
     .aExpected = [](TCliOptions &o) { o.iSync = TSyncMode::None; }},
    {.sName = "UnknownFsync",
     .aArguments = {"--fsync", "data", "."},
     .aErrorParts = {"--fsync", "none, end or file"}},
    {.sName = "IoSync",
     .aArguments = {"--io", "sync", "."},
     .aExpected = [](TCliOptions &o) { o.aIo.iEngine = TIoEngine::Sync; }},
    {.sName = "IoUring",
     .aArguments = {"--io", "URING", "."},
     .aExpected = [](TCliOptions &o) { o.aIo.iEngine = TIoEngine::Uring; }},
    {.sName = "UnknownIo",
     .aArguments = {"--io", "libaio", "."},
     .aErrorParts = {"--io", "sync or uring"}},
    {.sName = "Direct",
     .aArguments = {"--direct", "--io", "sync", "."},
     .aExpected = [](TCliOptions &o) { o.aIo = {.iEngine = TIoEngine::Sync, .bDirect = true}; }},
    {.sName = "TreeAndFilesPerFolder",
     .aArguments = {"--tree", "1,2", "--files-per-dir", "3", "."},
     .aErrorParts = {"--tree and --files-per-dir cannot be combined"}},
    {.sName = "ShardGiven",
     .aArguments = {"--seed", "1", "--shard", "2/3", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The index counts from 0, so 2/3 is the last of three shards and 3/3 is refused. A
             // count above 1 needs a seed, while 0/1, the whole job, does not.
             o.iSeed = 1;
             o.aSettings.aShard = {.iIndex = 2, .iCount = 3};
         }},
    {.sName = "ShardOneOfOneWithoutSeed",
     .aArguments = {"--shard", "0/1", "."},
     .aExpected = [](TCliOptions &) {}},
    {.sName = "ShardOfTheLargestCount",
     .aArguments = {"--seed", "1", "--shard", "2147483646/2147483647", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The count may reach 2147483647, the largest signed 32-bit value, and the index one
             // less. The next count, 2147483648, is refused in "ShardCountBeyondTheLargest".
             o.iSeed = 1;
             o.aSettings.aShard = {.iIndex = 2147483646, .iCount = 2147483647};
         }},
    {.sName = "ShardFromOpenMpi",
     .aArguments = {"--seed", "1", "--shard", "auto", "."},
     .aExpected =
         [](TCliOptions &o) {
             // With plain auto both numbers come from the launcher's variables in the row's
             // environment: rank 1 of size 2 gives shard 1/2.
             o.iSeed = 1;
             o.aSettings.aShard = {.iIndex = 1, .iCount = 2};
         },
     .aEnvironment = {{"OMPI_COMM_WORLD_RANK", "1"}, {"OMPI_COMM_WORLD_SIZE", "2"}}},
    {.sName = "ShardFromKubernetes",
     .aArguments = {"--seed", "1", "--shard", "auto/6", "."},
     .aExpected =
         [](TCliOptions &o) {
             // The environment holds an index and no count here, so the count is given after the
             // slash: auto/6 with index 5 gives 5/6. Where the launcher does tell a count, the two
             // must agree, as the last row shows.
             o.iSeed = 1;
             o.aSettings.aShard = {.iIndex = 5, .iCount = 6};
         },
     .aEnvironment = {{"JOB_COMPLETION_INDEX", "5"}}},
    {.sName = "ShardIndexNotBelowCount",
     .aArguments = {"--seed", "1", "--shard", "3/3", "."},
     .aErrorParts = {"invalid value for --shard", "'3/3'", "K/N with 0 <= K < N"}},
    {.sName = "ShardCountZero",
     .aArguments = {"--seed", "1", "--shard", "0/0", "."},
     .aErrorParts = {"invalid value for --shard", "'0/0'"}},
    {.sName = "ShardWithoutCount",
     .aArguments = {"--seed", "1", "--shard", "1", "."},
     .aErrorParts = {"invalid value for --shard", "'1'"}},
    {.sName = "ShardSigned",
     .aArguments = {"--seed", "1", "--shard", "+1/3", "."},
     .aErrorParts = {"invalid value for --shard", "'+1/3'"}},
    {.sName = "ShardWithSpaces",
     .aArguments = {"--seed", "1", "--shard", "1 / 3", "."},
     .aErrorParts = {"invalid value for --shard", "'1 / 3'"}},
    {.sName = "ShardAutoOfNone",
     .aArguments = {"--seed", "1", "--shard", "auto/0", "."},
     .aErrorParts = {"invalid value for --shard", "'auto/0'"}},
    {.sName = "ShardCountBeyondTheLargest",
     .aArguments = {"--seed", "1", "--shard", "0/2147483648", "."},
     .aErrorParts = {"invalid value for --shard", "'0/2147483648'"}},
    {.sName = "ShardWithoutSeed",
     .aArguments = {"--shard", "1/2", "."},
     .aErrorParts = {"--shard 1/2 needs --seed"}},
    {.sName = "ShardAutoWithoutLauncher",
     .aArguments = {"--seed", "1", "--shard", "auto", "."},
     .aErrorParts = {"plenwick-cli: --shard auto: no launcher's rank"},
     .aEnvironment = {{"HOME", "/root"}}},
    {.sName = "ShardAutoWithACountTheLauncherDenies",
     .aArguments = {"--seed", "1", "--shard", "auto/3", "."},
     .aErrorParts = {"plenwick-cli: --shard auto/3: --shard auto/3 does not match PMI_SIZE, "
                     "which is 2"},
     .aEnvironment = {{"PMI_RANK", "0"}, {"PMI_SIZE", "2"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, CliParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TParseCase> &row) {
                             return std::string(row.param.sName);
                         });

// Sizes with the suffixes of coreutils and dd, read into bytes.
TEST(CliParseSizes, SuffixesAndFractions)
{
    const struct
    {
        // A unit applies to a size without a suffix: 7 with MiB is 7 * 1048576 = 7340032. A suffix
        // on the size wins over it, so 7K stays 7168.
        const char *sUnit; // --unit, or nullptr
        const char *sSize;
        // A negative size is itself refused, so -1 is free to serve as the mark.
        qint64 iBytes; // -1: refused
    } cases[] = {
        {nullptr, "7", 7},
        {nullptr, "7B", 7},
        {nullptr, "10M", 10485760},
        {nullptr, "1G", 1073741824},
        {nullptr, "1g", 1073741824},
        {nullptr, "1KB", 1000},
        {nullptr, "1kb", 1000},
        {nullptr, "2.5MB", 2500000},
        {nullptr, "1.5KiB", 1536},
        {nullptr, "0.5K", 512},
        {nullptr, ".5K", 512},
        {nullptr, "1TiB", 1099511627776},
        {nullptr, "1PB", 1000000000000000},
        {nullptr, "7E", 8070450532247928832},
        {nullptr, "9223372036854775807", 9223372036854775807},
        {nullptr, "0.000000000000000001EB", 1},
        {nullptr, "0", 0},
        {nullptr, "1.5B", -1},
        {nullptr, "0.3K", -1},
        {nullptr, "9223372036854775808", -1},
        {nullptr, "8E", -1},
        {nullptr, "8EiB", -1},
        {nullptr, "-1", -1},
        {nullptr, "", -1},
        {nullptr, ".", -1},
        {nullptr, "1x", -1},
        {nullptr, "1KiBB", -1},
        {nullptr, "\u0661", -1},
        {"MiB", "7", 7340032},
        {"MiB", "7K", 7168},
        {"KB", "1.5", 1500},
        {"B", "1.5", -1},
    };
    for (const auto &c : cases) {
        // Read as UTF-8 so that the non-ASCII digit reaches the parser as one character. The unit
        // is added after the folder, which the parser must accept, as options may follow it.
        QStringList arguments{QStringLiteral("plenwick-cli"), QStringLiteral("--size"),
                              QString::fromUtf8(c.sSize), QStringLiteral(".")};
        if (c.sUnit != nullptr)
            arguments << QStringLiteral("-u") << QLatin1String(c.sUnit);
        const TCliParseResult result = ParseCliArguments(arguments, kCurrent);
        // Built after the unit is added, so a failure shows the complete command line.
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        if (c.iBytes < 0) {
            EXPECT_EQ(result.iKind, TCliParseKind::Error) << label;
            // A refused size has no value to compare; the wording of such errors is checked by
            // rows of kCases.
            continue;
        }
        // A failed ASSERT leaves the whole test, so the remaining sizes are not tried, whereas the
        // EXPECT for refused sizes lets the loop go on.
        ASSERT_EQ(result.iKind, TCliParseKind::Run) << label << result.sText.toStdString();
        EXPECT_EQ(result.aOptions.aSettings.aSizes.iFirst, c.iBytes) << label;
        // iFirst already holds bytes here, whatever unit was given; any other factor beside it
        // would scale the size twice.
        EXPECT_EQ(result.aOptions.aSettings.aSizes.iUnitBytes, 1) << label;
    }
}

// Without a folder nothing runs: the usage goes to the error output, as coreutils show it; a
// bad option is still named first.
TEST(CliParseKinds, NoFolderGivesTheUsage)
{
    // The bare program name and a list of valid options give the same text, so valid options do
    // not change what is said about the missing folder.
    for (const QStringList &arguments :
         {QStringList{"plenwick-cli"}, QStringList{"plenwick-cli", "-n", "3", "--json"}}) {
        const TCliParseResult result = ParseCliArguments(arguments, kCurrent);
        EXPECT_EQ(result.iKind, TCliParseKind::Usage) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.sText,
                  QStringLiteral("plenwick-cli: missing FOLDER operand\n"
                                 "Try 'plenwick-cli --help' for more information.\n"));
        // The parser's text must also be the one CliUsageText() gives, so the two cannot drift
        // apart while the literal above fixes the wording.
        EXPECT_EQ(result.sText, CliUsageText());
    }
    EXPECT_EQ(ParseCliArguments({"plenwick-cli", "-n", "bad"}, kCurrent).iKind,
              TCliParseKind::Error);
    // The missing folder is noticed before the current folder is needed. Without a current folder,
    // a relative folder such as "out" would be an error instead.
    EXPECT_EQ(ParseCliArguments({"plenwick-cli"}, QString()).iKind, TCliParseKind::Usage);
}

// Arguments that break two rules across options are told the first rule's line, in the order the
// rules run; a broken rule is told before the missing folder's usage.
TEST(CliParseKinds, TheFirstBrokenRuleAcrossOptionsIsTheOneTold)
{
    // Each row but "--resume" alone breaks two or more rules. In the first, --size with --random
    // and --digits with size names are both wrong, and the size rule is told. The last also has
    // two folders, so the --resume rule must run before the folders are counted. "--resume" alone
    // lacks both seed and folder, and the seed is told.
    const struct
    {
        QStringList aArguments;
        // The start of the line after the program's prefix; what follows it is left open.
        const char *sLine;
    } cases[] = {
        {{"--size", "1", "--random", "1,2", "--digits", "3", "--naming", "size", "/x"},
         "--size and --random cannot be combined"},
        {{"--digits", "3", "--naming", "size", "--tree", "1,1", "--files-per-dir", "2", "/x"},
         "--digits 3 needs ordinal names"},
        {{"--tree", "2,2", "--files-per-dir", "3", "--allocate", "sparse", "--content",
          "random-bytes", "/x"},
         "--tree and --files-per-dir cannot be combined"},
        {{"--shard", "0/2", "--resume", "/x"}, "--shard 0/2 needs --seed"},
        {{"--resume"}, "--resume needs the --seed"},
        {{"--resume", "--seed", "1", "--no-clobber", "/x", "/y"},
         "--resume and --no-clobber cannot be combined"},
    };
    for (const auto &c : cases) {
        const TCliParseResult result =
            ParseCliArguments(QStringList{"plenwick-cli"} + c.aArguments, kCurrent);
        EXPECT_EQ(result.iKind, TCliParseKind::Error) << c.sLine;
        // The start is compared, not just any part of the text, so a line that opens with another
        // broken rule fails.
        EXPECT_TRUE(
            result.sText.startsWith(QStringLiteral("plenwick-cli: ") + QLatin1String(c.sLine)))
            << result.sText.toStdString();
    }
}

// Size names read the same whatever the locale: the command line fills them with a point.
TEST(CliParseKinds, SizeNamesTakeAPoint)
{
    const TCliParseResult result = ParseCliArguments({"plenwick-cli", "."}, kCurrent);
    ASSERT_EQ(result.iKind, TCliParseKind::Run);
    // Compared with a literal on purpose: the rows of kCases take this symbol from the struct's
    // defaults on the expected side, so they would not notice if the default itself changed.
    EXPECT_EQ(result.aOptions.aSettings.sDecimalSymbol, QLatin1Char('.'));
}

TEST(CliParseKinds, HelpAndVersionWinOverEverythingElse)
{
    // Values are checked while the options are read, before --help is acted on, so "-n bad"
    // decides the result here.
    const TCliParseResult help =
        ParseCliArguments({"plenwick-cli", "-n", "bad", "--help"}, kCurrent);
    EXPECT_EQ(help.iKind, TCliParseKind::Error); // a bad value is still refused first
    // Two folders are refused in an ordinary run, as "TwoFolders" shows; help is answered before
    // they are counted.
    const TCliParseResult helpOnly = ParseCliArguments({"plenwick-cli", "-h", "a", "b"}, kCurrent);
    EXPECT_EQ(helpOnly.iKind, TCliParseKind::Help);
    EXPECT_EQ(helpOnly.sText, CliHelpText());
    // No folder is given, and the version still comes back instead of the usage text.
    const TCliParseResult version = ParseCliArguments({"plenwick-cli", "--version"}, kCurrent);
    EXPECT_EQ(version.iKind, TCliParseKind::Version);
    // The parser adds the line feed to the version, while the help text above is passed on
    // unchanged.
    EXPECT_EQ(version.sText, CliVersionText() + QLatin1Char('\n'));
}

// The help's option lines, made from the option table: each option with its value name, and the
// help text of every one starting in the same column.
TEST(CliParseKinds, HelpListsEveryOptionTheParserTakes)
{
    const QString help = CliHelpText();
    for (const char *option : {"-n, --count N",      "--size SIZE",
                               "--grow START,STEP",  "--random LOW,HIGH",
                               "-u, --unit UNIT",    "-c, --content KIND",
                               "--name TEMPLATE",    "--naming MODE",
                               "--seed N",           "--json",
                               "-q, --quiet",        "--progress",
                               "-h, --help",         "--version",
                               "--digits N",         "-N, --no-clobber",
                               "--allow-same-names", "--dry-run",
                               "--compressible PCT", "--dedupe PCT",
                               "--tree D,F",         "--files-per-dir N",
                               "--manifest FILE",    "--hash KIND"}) {
        // The first match in the whole help is used, so an option's spelling with its value name
        // must not occur earlier, for example in another option's description. A missing option
        // gives -1, and the test stops there because no line can be cut out.
        const qsizetype at = help.indexOf(QLatin1String(option));
        ASSERT_GE(at, 0) << option;
        // On the first line no line feed is found, and -1 + 1 gives 0, the start of the text.
        const qsizetype lineStart = help.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QString line = help.mid(lineStart, help.indexOf(QLatin1Char('\n'), at) - lineStart);
        EXPECT_GT(line.size(), 26) << option;
        // Positions count from 0, so the description starts at the 27th character. Together with
        // the two blanks checked next, this leaves 24 characters for the indent, the option and
        // its value name; a longer option would need the column moved for all of them.
        EXPECT_NE(line.at(26), QLatin1Char(' ')) << line.toStdString();
        EXPECT_EQ(line.mid(24, 2), QStringLiteral("  ")) << line.toStdString();
    }
}

// The check works on the raw bytes, since decoding to QString replaces malformed sequences and
// what was typed could no longer be shown.
TEST(CliParseKinds, ArgumentsThatTheEncodingWouldChangeAreNamed)
{
    // Two- and four-byte sequences pass. The refused ones are 0xff, which UTF-8 does not use, a
    // lead byte 0xc3 followed by "(" instead of a continuation byte, and the encoding of a
    // surrogate, which has the right shape but is not valid UTF-8. The message escapes just the
    // bad bytes, so "bad", "name" and "(" stay readable, and it names the bad argument even when
    // an earlier one is whole.
    const struct
    {
        QList<QByteArray> aRaw;
        const char *sError; // empty when every argument is whole
    } cases[] = {
        {{"-n", "3", "/tmp/out"}, ""},
        {{"caf\xc3\xa9", "\xf0\x9f\x98\x80"}, ""},
        {{"ok", "bad\xffname"},
         "plenwick-cli: argument 'bad\\xffname' is not valid text in the "
         "file-name encoding (UTF-8)"},
        {{"\xc3("},
         "plenwick-cli: argument '\\xc3(' is not valid text in the file-name encoding "
         "(UTF-8)"},
        {{"\xed\xa0\x80"},
         "plenwick-cli: argument '\\xed\\xa0\\x80' is not valid text in the "
         "file-name encoding (UTF-8)"},
    };
    // The arguments are shown in hex on failure because their bytes may not be printable text.
    for (const auto &c : cases)
        EXPECT_EQ(UnreadableArgumentError(c.aRaw), QString::fromLatin1(c.sError))
            << c.aRaw.join(' ').toHex().toStdString();
}

} // namespace
