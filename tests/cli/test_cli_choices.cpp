// The words the shell completions offer for an option's value: each one is taken by the parser,
// a word beside them is refused, and they name options the help shows.
#include "cli/cli_options.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

struct TChoiceLine
{
    QStringList aNames; // "-c", "--content"
    QStringList aWords;
};

std::vector<TChoiceLine> ChoiceLines()
{
    std::vector<TChoiceLine> lines;
    for (const QString &line :
         CliCompletionChoices().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        EXPECT_EQ(parts.size(), 2) << line.toStdString();
        if (parts.size() == 2)
            lines.push_back(
                {parts.at(0).split(QLatin1Char(' ')), parts.at(1).split(QLatin1Char(' '))});
    }
    return lines;
}

TCliParseResult ParseWith(const QString &option, const QString &value)
{
    return ParseCliArguments({QStringLiteral("plenwick-cli"), option, value, QStringLiteral("out")},
                             QStringLiteral("/work"));
}

TEST(CliCompletionChoices, NameTheOptionsOfFixedWords)
{
    QSet<QString> options;
    for (const TChoiceLine &line : ChoiceLines()) {
        options.insert(line.aNames.constLast());
        for (const QString &name : line.aNames)
            EXPECT_TRUE(CliHelpText().contains(QStringLiteral("%1 ").arg(name)))
                << name.toStdString();
    }
    // At least these; any other the refusals' words keep honest (below).
    for (const char *name :
         {"--content", "--naming", "--unit", "--allocate", "--fsync", "--hash", "--io"})
        EXPECT_TRUE(options.contains(QLatin1String(name))) << name;
}

TEST(CliCompletionChoices, EveryWordOfferedIsTakenUnderEveryNameAndInAnyCase)
{
    for (const TChoiceLine &line : ChoiceLines()) {
        for (const QString &name : line.aNames) {
            for (const QString &word : line.aWords) {
                // "letter:" wants its letter.
                const QString value =
                    word.endsWith(QLatin1Char(':')) ? word + QLatin1Char('A') : word;
                for (const QString &spelt : {value, value.toUpper()}) {
                    const TCliParseResult result = ParseWith(name, spelt);
                    EXPECT_EQ(result.iKind, TCliParseKind::Run)
                        << name.toStdString() << " " << spelt.toStdString() << ": "
                        << result.sText.toStdString();
                }
            }
            const TCliParseResult refused = ParseWith(name, QStringLiteral("bogus"));
            EXPECT_EQ(refused.iKind, TCliParseKind::Error) << name.toStdString();
            EXPECT_TRUE(refused.sText.contains(
                QStringLiteral("invalid value for %1: 'bogus'").arg(line.aNames.constLast())))
                << refused.sText.toStdString();
        }
    }
}

// An option whose refusal names its words ("invalid value for --fsync: 'bogus' (none, end or
// file)") is one of fixed words: the completions offer exactly those, so that a new option of
// words, or a new word, cannot be left out of them.
TEST(CliCompletionChoices, OfferTheWordsEveryRefusalNames)
{
    QMap<QString, QStringList> offered;
    for (const TChoiceLine &line : ChoiceLines())
        offered.insert(line.aNames.constLast(), line.aWords);
    static const QRegularExpression optionLine(
        QStringLiteral("^ +(?:-[[:alnum:]], )?(--[[:alnum:]][-[:alnum:]]*) [[:upper:]]"));
    static const QRegularExpression words(
        QStringLiteral("\\(((?:[a-z0-9-]+, )*[a-z0-9-]+ or [a-z0-9-]+)\\)$"));
    int named = 0;
    for (const QString &line : CliHelpText().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch option = optionLine.match(line);
        if (!option.hasMatch())
            continue;
        const TCliParseResult refused = ParseWith(option.captured(1), QStringLiteral("bogus"));
        const QRegularExpressionMatch told = words.match(refused.sText);
        if (refused.iKind != TCliParseKind::Error || !told.hasMatch())
            continue;
        ++named;
        const QStringList expected = told.captured(1)
                                         .replace(QStringLiteral(" or "), QStringLiteral(", "))
                                         .split(QStringLiteral(", "));
        EXPECT_EQ(offered.value(option.captured(1)), expected) << option.captured(1).toStdString();
    }
    EXPECT_GE(named, 4); // --naming, --allocate, --fsync, --hash at least
}

} // namespace
