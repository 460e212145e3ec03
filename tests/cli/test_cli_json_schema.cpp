// Every line plenwick-cli --json writes, through the run, the dry run, verify, a resume, shards
// merged and a run on a full disk, holds by the schema in docs/plenwick-cli.schema.json.
#include "tests/support/file_checks.h"
#include "tests/support/json_schema.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

namespace {

// One set of runs: a shell script ("$0" is the program) whose standard output is only --json
// lines, where it ends, and the kinds of line and status words it must have shown.
struct TJsonCase
{
    const char *sName = "";
    // Every name in a script is relative, so it lands in the folder the test picks. Preparing runs
    // that are not themselves under test take -q instead of --json, which keeps their plain text
    // out of the output being checked.
    const char *sScript = "";
    // The shell returns the status of the last command it ran. Where the preparation ends in ";"
    // rather than "&&", as in VerifyBad, the program runs whatever the preparation returned, and
    // the status is the program's own.
    int iExitStatus = 0;
    QStringList aTypes{};    // every one must be among the lines' types
    // Only presence is asked for: a further status word among the lines does not fail the row, and
    // an empty list asks for nothing, as in the dry runs.
    QStringList aStatuses{}; // every one must be among the lines' statuses
    // FullDisk asks for 4 x 400K = 1600K on 1024K: two files come to 800K, a third would need
    // 1200K, so some files are done and the job still runs out of room.
    bool bFullDisk = false;  // run on a tmpfs of 1 MiB
};

// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failing row then shows its script instead of the raw bytes of the struct.
void PrintTo(const TJsonCase &c, std::ostream *out)
{
    *out << c.sScript;
}

// Fields left out keep their defaults, so a row without iExitStatus expects 0. VerifyBad makes six
// files and spoils five: File0 grows, File1 goes, File2 is cut to 10 bytes, File3 has a byte
// overwritten, File4 becomes a folder. File5 stays whole to give "good", and a copied manifest
// line with "../" before its name gives "refused".
const TJsonCase kCases[] = {
    {.sName = "Run",
     .sScript = R"("$0" -n 3 --size 1K --json out)",
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"done"})},
    {.sName = "RunInATreeWithXxhash",
     .sScript = R"("$0" -n 5 --size 1K --tree 2,2 --hash xxh128 --manifest m.xxh --json out)",
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"done"})},
    {.sName = "SparseRun",
     .sScript = R"("$0" -n 2 --size 1G --content zero --allocate sparse --json out)",
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"done"})},
    {.sName = "DryRun",
     .sScript = R"("$0" -n 4 --size 1K --tree 1,2 --dry-run --json out)",
     .aTypes = Words({"dry_run_file", "dry_run_summary"})},
    {.sName = "DryRunThatDoesNotFit",
     .sScript = R"("$0" -n 4 --size 1M --dry-run --json out)",
     .iExitStatus = 3,
     .aTypes = Words({"dry_run_file", "dry_run_summary"}),
     .bFullDisk = true},
    {.sName = "VerifyGood",
     .sScript = R"("$0" -n 3 --size 1K --tree 1,2 --manifest m.sha256 -q out &&
                   "$0" verify --json m.sha256 out)",
     .aTypes = Words({"verify", "verify_summary"}),
     .aStatuses = Words({"good"})},
    {.sName = "VerifyBad",
     .sScript = R"("$0" -n 6 --size 1K --manifest m.sha256 -q out &&
                   printf x >> out/File0.txt && rm out/File1.txt &&
                   head -c 10 out/File2.txt > short && mv short out/File2.txt &&
                   printf 'x' | dd of=out/File3.txt bs=1 seek=5 conv=notrunc 2>/dev/null &&
                   rm out/File4.txt && mkdir out/File4.txt &&
                   sed -n 1p m.sha256 | sed 's/File0.txt/..\/File0.txt/' >> m.sha256;
                   "$0" verify --json m.sha256 out)",
     .iExitStatus = 4,
     .aTypes = Words({"verify", "verify_summary"}),
     .aStatuses = Words({"good", "missing", "changed", "unreadable", "refused"})},
    // Told the job, verify tells a short or long file and the first differing offset.
    {.sName = "VerifyKnowingTheJob",
     .sScript = R"("$0" -n 4 --size 1K --seed 5 --manifest m.sha256 -q out &&
                   printf x >> out/File0.txt &&
                   head -c 10 out/File1.txt > short && mv short out/File1.txt &&
                   printf '~' | dd of=out/File2.txt bs=1 seek=5 conv=notrunc 2>/dev/null;
                   "$0" verify -n 4 --size 1K --seed 5 --json m.sha256 out)",
     .iExitStatus = 4,
     .aTypes = Words({"verify", "verify_summary"}),
     .aStatuses = Words({"good", "long", "short", "changed"})},
    {.sName = "VerifyQuiet",
     .sScript = R"("$0" -n 2 --size 1K --manifest m.sha256 -q out && rm out/File1.txt;
                   "$0" verify --json -q m.sha256 out)",
     .iExitStatus = 4,
     .aTypes = Words({"verify"}),
     .aStatuses = Words({"missing"})},
    {.sName = "Resume",
     .sScript = R"("$0" -n 3 --size 1K --seed 5 -q out && rm out/File1.txt &&
                   "$0" -n 3 --size 1K --seed 5 --resume --json out)",
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"kept", "done"})},
    {.sName = "NoClobber",
     .sScript = R"(mkdir out && echo old > out/File1.txt && "$0" -n 3 --size 1K -N --json out)",
     .iExitStatus = 1,
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"done", "skipped"})},
    {.sName = "ShardsMerged",
     .sScript = R"("$0" -n 5 --size 1K --seed 3 --shard 0/2 --manifest s0 --json out &&
                   "$0" -n 5 --size 1K --seed 3 --shard 1/2 --manifest s1 --json out &&
                   "$0" merge-manifests -o m.sha256 s0 s1 && "$0" verify --json m.sha256 out)",
     .aTypes = Words({"file", "summary", "verify", "verify_summary"}),
     .aStatuses = Words({"done", "good"})},
    {.sName = "FullDisk",
     .sScript = R"("$0" -n 4 --size 400K --json out)",
     .iExitStatus = 3,
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"done", "cancelled", "no_room"}),
     .bFullDisk = true},
    {.sName = "TargetCannotHoldFiles",
     .sScript = R"("$0" --size 1 --json /proc)",
     .iExitStatus = 1,
     .aTypes = Words({"file", "summary"}),
     .aStatuses = Words({"failed"})},
};

class CliJsonSchema : public ::testing::TestWithParam<TJsonCase>
{
};

// The schema alone would pass a run that no longer writes some kind of line, so the types and
// status words seen are compared with the row's lists afterwards.
TEST_P(CliJsonSchema, EveryLineHoldsByTheSchema)
{
    const TJsonCase &c = GetParam();
    // Filled only for a row that needs a full disk, so the other rows run where mounting is
    // refused. It is declared at this level because the mount has to outlast the script.
    std::optional<TScratchMount> mount;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString folder = dir.path();
    if (c.bFullDisk) {
        mount.emplace(QStringLiteral("size=1m"));
        // A system that allows no mount skips the row; GTEST_SKIP returns from the test, so the
        // script never runs in the ordinary folder, where its files could fit.
        if (!mount->Ready()) {
            std::printf("skipped: %s\n", mount->SkipReason().c_str());
            GTEST_SKIP() << mount->SkipReason();
        }
        folder = mount->Root();
    }
    const TProcessRun run = RunCliFromShell(QString::fromUtf8(c.sScript), folder);
    ASSERT_TRUE(run.bFinished);
    // Not fatal, so the lines are still checked when the status is wrong.
    EXPECT_EQ(run.iExitStatus, c.iExitStatus) << run.aErr.constData();
    // With no output there would be no line to break the schema, and a row listing no words could
    // pass having checked nothing.
    ASSERT_FALSE(run.aOut.isEmpty()) << run.aErr.constData();

    const TSchemaCheck check = CheckJsonLines(run.aOut);
    // An empty list of failures means something only if the check itself ran.
    ASSERT_TRUE(check.bRan) << check.sError.toStdString();
    EXPECT_TRUE(check.aFailures.isEmpty()) << check.aFailures.join(QLatin1Char('\n')).toStdString();

    const QSet<QString> types(check.aTypes.cbegin(), check.aTypes.cend());
    for (const QString &type : c.aTypes)
        EXPECT_TRUE(types.contains(type)) << type.toStdString() << "\n" << run.aOut.constData();
    QSet<QString> statuses;
    // A line without a status adds an empty string, which no row asks for.
    for (const QJsonObject &line : JsonLines(run.aOut))
        statuses.insert(line.value(QStringLiteral("status")).toString());
    for (const QString &status : c.aStatuses)
        EXPECT_TRUE(statuses.contains(status)) << status.toStdString() << "\n"
                                               << run.aOut.constData();
}

// The last argument names each row's test; googletest needs those names to be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Table, CliJsonSchema, ::testing::ValuesIn(kCases), TRowName());

// The check itself finds a line that breaks the schema: an unknown status word, a missing type,
// a summary without its version, a key the schema does not name, a line that is not JSON.
TEST(CliJsonSchemaCheck, FindsEveryLineThatBreaksIt)
{
    const QByteArray good =
        R"({"bytes_written":1,"name":"File0.txt","path":"/t/File0.txt","size":1,"status":"done","type":"file"})";
    // Three of these are the good line with a single change: "Done" for "done", no type, and an
    // added "colour". A finding there can come only from that change.
    const QByteArray bad[] = {
        R"({"bytes_written":1,"name":"File0.txt","path":"/t/File0.txt","size":1,"status":"Done","type":"file"})",
        R"({"bytes_written":1,"name":"File0.txt","path":"/t/File0.txt","size":1,"status":"done"})",
        R"({"bytes_written":1,"exit_status":0,"files_done":1,"files_total":1,"seconds":0.1,"seed":"1","status":"done","type":"summary"})",
        R"({"bytes_written":1,"name":"File0.txt","path":"/t/File0.txt","size":1,"status":"done","type":"file","colour":1})",
        R"({"type":"file")",
    };
    // The good line has to pass alone first; otherwise a failure below could be its doing.
    const TSchemaCheck held = CheckJsonLines(good + '\n');
    ASSERT_TRUE(held.bRan) << held.sError.toStdString();
    EXPECT_TRUE(held.aFailures.isEmpty()) << held.aFailures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(held.aTypes, QStringList{QStringLiteral("file")});
    for (const QByteArray &line : bad) {
        const TSchemaCheck check = CheckJsonLines(good + '\n' + line + '\n');
        ASSERT_TRUE(check.bRan) << check.sError.toStdString();
        // Fatal, since the loop below would pass over an empty list without comparing anything.
        ASSERT_FALSE(check.aFailures.isEmpty()) << line.constData();
        // One bad line may give several failures, but each must begin with "2: "; a failure laid
        // to the good line would begin with "1: ".
        for (const QString &failure : check.aFailures)
            EXPECT_TRUE(failure.startsWith(QStringLiteral("2: "))) << failure.toStdString();
    }
}

} // namespace
