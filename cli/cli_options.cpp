#include "cli/cli_options.h"

#include "engine/names.h"
#include "engine/paths.h"
#include "engine/size_text.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <limits>
#include <unistd.h>
#include <vector>

#ifndef PLENWICK_VERSION
#define PLENWICK_VERSION "1.0.2"
#endif

namespace {

constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();

// A whole decimal number with an optional sign, nothing else around it, within [low, high].
std::optional<qint64> ParseWhole(const QString &text, qint64 low, qint64 high)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Anything past 11 digits is far outside every range asked for here.
        if (value > 99999999999LL)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<quint64> ParseSeed(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Two numbers separated by one comma.
std::optional<std::pair<qint32, qint32>> ParsePair(const QString &text, qint64 firstLow,
                                                   qint64 secondLow)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint64> first = ParseWhole(parts.at(0), firstLow, kInt32Max);
    const std::optional<qint64> second = ParseWhole(parts.at(1), secondLow, kInt32Max);
    if (!first || !second)
        return std::nullopt;
    return std::make_pair(qint32(*first), qint32(*second));
}

std::optional<int> ParseUnit(const QString &text)
{
    const QString unit = text.toLower();
    if (unit == QLatin1String("b") || unit == QLatin1String("byte") ||
        unit == QLatin1String("bytes"))
        return 0;
    if (unit == QLatin1String("kib") || unit == QLatin1String("kb"))
        return 1;
    if (unit == QLatin1String("mib") || unit == QLatin1String("mb"))
        return 2;
    if (unit == QLatin1String("gib") || unit == QLatin1String("gb"))
        return 3;
    return std::nullopt;
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool ParseContent(const QString &text, TCliOptions &options)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("zero")) {
        options.iContent = TCliContent::Zero;
        return true;
    }
    if (lower == QLatin1String("letters")) {
        options.iContent = TCliContent::Letters;
        return true;
    }
    if (lower == QLatin1String("random-bytes")) {
        options.iContent = TCliContent::RandomBytes;
        return true;
    }
    if (lower.startsWith(QLatin1String("letter:"))) {
        const QString letter = text.mid(7);
        if (letter.size() != 1 || !IsAsciiLetter(letter.at(0)))
            return false;
        options.iContent = TCliContent::Letter;
        options.sLetter = letter.at(0);
        return true;
    }
    return false;
}

std::optional<quint16> ParseNaming(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("ordinal"))
        return 0;
    if (lower == QLatin1String("size"))
        return 1;
    if (lower == QLatin1String("random"))
        return 2;
    return std::nullopt;
}

// Parts the naming mode can put into a name: every kind of text it makes, short and long. A
// part only ever adds digits, letters, the decimal symbol and padding, so a template whose
// names are fine for these is fine for every file.
QStringList SampleParts(quint16 naming, const TCliOptions &options)
{
    switch (naming) {
    case 1: {
        const qint64 unit = qint64(1) << (10 * options.iUnitIndex);
        return {FormatFileSize(qint64(options.iSize) * unit),
                FormatFileSize(0),
                FormatFileSize(1),
                FormatFileSize(1536),
                FormatFileSize(20971520),
                FormatFileSize(std::numeric_limits<qint64>::max())};
    }
    case 2:
        return {QStringLiteral("abcdefghijklmno"), QStringLiteral("ZYXWVUTSRQPONML")};
    default:
        return {QStringLiteral("0"), QString::number(qMax(options.iCount - 1, 0)),
                QString::number(kInt32Max)};
    }
}

QString Quoted(const QString &value)
{
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString InvalidValue(const QString &option, const QString &value, const QString &expected)
{
    return QStringLiteral("%1: invalid value for %2: %3 (%4)")
        .arg(QLatin1String(kCliProgramName), option, Quoted(value), expected);
}

TCliParseResult Failure(const QString &line)
{
    TCliParseResult result;
    result.iKind = TCliParseKind::Error;
    result.sText = line;
    return result;
}

} // namespace

QString CliVersionText()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kCliProgramName),
                                       QLatin1String(PLENWICK_VERSION));
}

QString CliHelpText()
{
    return QStringLiteral(
        "Usage: plenwick-cli [OPTIONS] [FOLDER]\n"
        "Fills FOLDER (the current folder when omitted) with generated files. The folder is\n"
        "created with its parents when it does not exist.\n"
        "\n"
        "Options:\n"
        "  -n, --count N           number of files (default 1)\n"
        "      --size N            the same size for every file (default 1)\n"
        "      --grow START,STEP   the first file START, each next one STEP larger\n"
        "      --random LOW,HIGH   each file a random size from LOW up to, not including,\n"
        "                          HIGH (equal bounds give that size)\n"
        "  -u, --unit UNIT         unit of the sizes: B, KiB, MiB, GiB (also bytes, KB, MB,\n"
        "                          GB; 1 KB = 1024 bytes; case-insensitive; default MiB)\n"
        "  -c, --content KIND      zero (default), letter:X (X one of A-Z, a-z), letters\n"
        "                          (runs of random letters), random-bytes\n"
        "      --name TEMPLATE     file name template, %s is replaced by the naming part\n"
        "                          (default File%s.txt)\n"
        "      --naming MODE       ordinal (0, 1, 2, ...; default), size (the size as text,\n"
        "                          e.g. 1.00MB) or random (15 random letters)\n"
        "      --seed N            the same seed gives the same sizes, names and contents\n"
        "      --json              one JSON object per file and a summary, one per line\n"
        "  -q, --quiet             no progress and no summary line (JSON lines stay)\n"
        "  -h, --help              this text\n"
        "      --version           the version\n"
        "\n"
        "Only one of --size, --grow and --random may be given. Sizes and counts are whole\n"
        "numbers from 0 to 2147483647 (the step of --grow may be negative). A file that\n"
        "exists under a generated name is replaced.\n"
        "\n"
        "Exit status: 0 all files done, 1 a file could not be written, 2 invalid input\n"
        "(nothing is touched), 3 not enough free disk space, 130 stopped by SIGINT/SIGTERM\n"
        "(the file being written is closed after its current chunk and kept; a second\n"
        "signal ends the program at once).\n"
        "\n"
        "Examples:\n"
        "  plenwick-cli --count 3 --size 1 --unit MiB --content letter:A /tmp/out\n"
        "      File0.txt, File1.txt, File2.txt, each 1 MiB of the letter A\n"
        "  plenwick-cli -n 10 --grow 1,2 -u KiB --naming size data\n"
        "      ten files of 1, 3, 5, ... KiB in ./data, named by their size\n"
        "  plenwick-cli -n 100 --random 1,64 -u KB -c random-bytes --name 'blob_%s.bin' \\\n"
        "      --naming random --seed 42 --json /tmp/blobs\n"
        "      the same 100 random files every time, one JSON line per file\n");
}

TCliParseResult ParseCliArguments(const QStringList &arguments, const QString &sCurrentFolder)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);

    const QCommandLineOption countOption({QStringLiteral("n"), QStringLiteral("count")},
                                         QStringLiteral("Number of files."), QStringLiteral("N"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Same size."),
                                        QStringLiteral("N"));
    const QCommandLineOption growOption(QStringLiteral("grow"), QStringLiteral("Growing sizes."),
                                        QStringLiteral("START,STEP"));
    const QCommandLineOption randomOption(QStringLiteral("random"), QStringLiteral("Random sizes."),
                                          QStringLiteral("LOW,HIGH"));
    const QCommandLineOption unitOption({QStringLiteral("u"), QStringLiteral("unit")},
                                        QStringLiteral("Unit."), QStringLiteral("UNIT"));
    const QCommandLineOption contentOption({QStringLiteral("c"), QStringLiteral("content")},
                                           QStringLiteral("Content."), QStringLiteral("KIND"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Template."),
                                        QStringLiteral("TEMPLATE"));
    const QCommandLineOption namingOption(QStringLiteral("naming"), QStringLiteral("Naming."),
                                          QStringLiteral("MODE"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed."),
                                        QStringLiteral("N"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("JSON lines."));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("Quiet."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Help."));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Version."));
    parser.addOptions({countOption, sizeOption, growOption, randomOption, unitOption, contentOption,
                       nameOption, namingOption, seedOption, jsonOption, quietOption, helpOption,
                       versionOption});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("Target folder."),
                                 QStringLiteral("[FOLDER]"));

    if (!parser.parse(arguments.isEmpty() ? QStringList{QLatin1String(kCliProgramName)}
                                          : arguments))
        return Failure(QStringLiteral("%1: %2 (see --help)")
                           .arg(QLatin1String(kCliProgramName), parser.errorText()));

    TCliParseResult result;
    if (parser.isSet(helpOption)) {
        result.iKind = TCliParseKind::Help;
        result.sText = CliHelpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.iKind = TCliParseKind::Version;
        result.sText = CliVersionText() + QLatin1Char('\n');
        return result;
    }

    TCliOptions &options = result.aOptions;
    // A repeated option counts with its last value.
    const auto last = [&parser](const QCommandLineOption &option) {
        return parser.values(option).constLast();
    };

    if (parser.isSet(countOption)) {
        const QString text = last(countOption);
        const std::optional<qint64> count = ParseWhole(text, 0, kInt32Max);
        if (!count)
            return Failure(InvalidValue(QStringLiteral("--count"), text,
                                        QStringLiteral("a whole number from 0 to 2147483647")));
        options.iCount = qint32(*count);
    }

    const bool size = parser.isSet(sizeOption);
    const bool grow = parser.isSet(growOption);
    const bool random = parser.isSet(randomOption);
    if (int(size) + int(grow) + int(random) > 1) {
        QStringList given;
        if (size)
            given << QStringLiteral("--size");
        if (grow)
            given << QStringLiteral("--grow");
        if (random)
            given << QStringLiteral("--random");
        return Failure(
            QStringLiteral("%1: %2 cannot be combined; give only one of them")
                .arg(QLatin1String(kCliProgramName), given.join(QStringLiteral(" and "))));
    }
    if (size) {
        const QString text = last(sizeOption);
        const std::optional<qint64> value = ParseWhole(text, 0, kInt32Max);
        if (!value)
            return Failure(InvalidValue(QStringLiteral("--size"), text,
                                        QStringLiteral("a whole number from 0 to 2147483647")));
        options.iSizeMode = TCliSizeMode::Same;
        options.iSize = qint32(*value);
    } else if (grow) {
        const QString text = last(growOption);
        const auto pair = ParsePair(text, 0, kInt32Min);
        if (!pair)
            return Failure(InvalidValue(
                QStringLiteral("--grow"), text,
                QStringLiteral("START,STEP: START from 0 to 2147483647, STEP a whole number "
                               "from -2147483648 to 2147483647")));
        options.iSizeMode = TCliSizeMode::Growing;
        options.iGrowStart = pair->first;
        options.iGrowStep = pair->second;
    } else if (random) {
        const QString text = last(randomOption);
        const auto pair = ParsePair(text, 0, 0);
        if (!pair)
            return Failure(
                InvalidValue(QStringLiteral("--random"), text,
                             QStringLiteral("LOW,HIGH: two whole numbers from 0 to 2147483647")));
        options.iSizeMode = TCliSizeMode::Random;
        options.iRandomLow = pair->first;
        options.iRandomHigh = pair->second;
    }

    if (parser.isSet(unitOption)) {
        const QString text = last(unitOption);
        const std::optional<int> unit = ParseUnit(text);
        if (!unit)
            return Failure(InvalidValue(QStringLiteral("--unit"), text,
                                        QStringLiteral("B, KiB, MiB, GiB, bytes, KB, MB or GB")));
        options.iUnitIndex = *unit;
    }

    if (parser.isSet(contentOption)) {
        const QString text = last(contentOption);
        if (!ParseContent(text, options))
            return Failure(
                InvalidValue(QStringLiteral("--content"), text,
                             QStringLiteral("zero, letter:X with X one of A-Z or a-z, letters or "
                                            "random-bytes")));
    }

    if (parser.isSet(namingOption)) {
        const QString text = last(namingOption);
        const std::optional<quint16> naming = ParseNaming(text);
        if (!naming)
            return Failure(InvalidValue(QStringLiteral("--naming"), text,
                                        QStringLiteral("ordinal, size or random")));
        options.iNaming = *naming;
    }

    if (parser.isSet(nameOption)) {
        const QString text = last(nameOption);
        // A blank template means the default one, as in the window.
        options.sTemplate = TrimText(text).isEmpty() ? QStringLiteral("File%s.txt") : text;
        for (const QString &part : SampleParts(options.iNaming, options)) {
            const QString name = FillNameTemplate(options.sTemplate, part);
            if (IsRefusedFileName(name))
                return Failure(InvalidValue(
                    QStringLiteral("--name"), text,
                    QStringLiteral("it makes the file name %1, which is empty, . or .. or holds "
                                   "a path delimiter")
                        .arg(Quoted(name))));
        }
    }

    if (parser.isSet(seedOption)) {
        const QString text = last(seedOption);
        const std::optional<quint64> seed = ParseSeed(text);
        if (!seed)
            return Failure(
                InvalidValue(QStringLiteral("--seed"), text,
                             QStringLiteral("a whole number from 0 to 18446744073709551615")));
        options.iSeed = *seed;
    }

    options.bJson = parser.isSet(jsonOption);
    options.bQuiet = parser.isSet(quietOption);

    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        QStringList quoted;
        for (const QString &folder : folders)
            quoted << Quoted(folder);
        return Failure(QStringLiteral("%1: only one FOLDER may be given, got %2")
                           .arg(QLatin1String(kCliProgramName), quoted.join(QStringLiteral(", "))));
    }
    // The folder is made absolute and plain ("a/./b/../c" is "a/c"), so that the paths shown
    // are the ones the folder is created under.
    const QString folder = folders.isEmpty() ? QString() : folders.constFirst();
    if (sCurrentFolder.isEmpty() && !QDir::isAbsolutePath(folder))
        return Failure(QStringLiteral("%1: the current folder cannot be found (was it deleted?); "
                                      "give FOLDER as an absolute path")
                           .arg(QLatin1String(kCliProgramName)));
    if (folder.isEmpty())
        options.sFolder = QDir::cleanPath(sCurrentFolder);
    else
        options.sFolder = QDir::cleanPath(QDir(sCurrentFolder).absoluteFilePath(folder));

    result.iKind = TCliParseKind::Run;
    return result;
}

QString UnreadableArgumentError(const QList<QByteArray> &rawArguments)
{
    for (const QByteArray &raw : rawArguments) {
        if (QFile::encodeName(QFile::decodeName(raw)) == raw)
            continue;
        // Shown with every byte outside printable ASCII escaped, as the shell would take it back.
        QString shown;
        for (const char byte : raw) {
            const uchar code = uchar(byte);
            if (code >= 0x20 && code < 0x7F)
                shown += QLatin1Char(byte);
            else
                shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        }
        return QStringLiteral("%1: argument '%2' is not valid text in the file-name encoding "
                              "(UTF-8)")
            .arg(QLatin1String(kCliProgramName), shown);
    }
    return QString();
}

QString CurrentFolder()
{
    // QDir::currentPath() cannot say that the folder is gone; getcwd() can.
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return QFile::decodeName(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}
