/*
 * Checks how file names are built from a template with one replaceable part, and the random
 * letters, ordinals and size texts put into that part. A table fixes the exact result for each
 * template form, then limit tests bound the result's length and run through short templates
 * exhaustively. The remaining tests call the trimming and letter helpers directly and pass some of
 * their results through a template. The tests share no state, so they can run in any order.
 */
#include "engine/names.h"
#include "engine/size_text.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// One row: the template, the part to put in and the exact name expected. The texts are
// zero-terminated UTF-16, so a row can hold characters beyond ASCII but no embedded zero.
struct TFillCase
{
    const char16_t *sTemplate;
    const char16_t *sPart;
    const char16_t *sName;
};

class FillNameTemplateTest : public ::testing::TestWithParam<TFillCase>
{
};

TEST_P(FillNameTemplateTest, FillsThePlaceholder)
{
    const TFillCase &c = GetParam();
    const QString pattern = QString::fromUtf16(c.sTemplate);
    // The template is added to the failure message because rows have no names of their own.
    EXPECT_EQ(FillNameTemplate(pattern, QString::fromUtf16(c.sPart)), QString::fromUtf16(c.sName))
        << pattern.toStdString();
}

// No name generator is given, so rows are numbered by position and a row put in the middle
// renumbers those after it. Precision cuts before width pads: "[%5.2s]" with "abcdef" keeps "ab",
// then adds three spaces on the left to make five. Percent pairs are taken from the left: in
// "%%%s" the first two give "%" and the rest takes the part, while in "%%s" the pair leaves a
// plain "s".
INSTANTIATE_TEST_SUITE_P(
    Table, FillNameTemplateTest,
    ::testing::Values(
        // plain use
        TFillCase{u"File%s.txt", u"0", u"File0.txt"},
        TFillCase{u"File%s.txt", u"12", u"File12.txt"},
        TFillCase{u"File%S.txt", u"12", u"File12.txt"}, TFillCase{u"%s", u"abc", u"abc"},
        TFillCase{u"File%s.txt", u"", u"File.txt"},
        // trimming of the template only
        TFillCase{u"  File%s.txt  ", u"7", u"File7.txt"},
        TFillCase{u"\t\r\n File%s.txt\x1F", u"7", u"File7.txt"},
        TFillCase{u"File %s .txt", u" 7 ", u"File  7  .txt"}, TFillCase{u"   ", u"7", u""},
        TFillCase{u"\u00A0File%s", u"7", u"\u00A0File7"}, // code above 32 stays
        // no directive: the part is dropped
        TFillCase{u"Fixed.txt", u"7", u"Fixed.txt"}, TFillCase{u"", u"7", u""},
        // percent signs
        TFillCase{u"%%%s", u"x", u"%x"}, TFillCase{u"100%%.txt", u"x", u"100%.txt"},
        TFillCase{u"%%s", u"x", u"%s"}, TFillCase{u"File%s%", u"1", u"File1"},
        TFillCase{u"%", u"1", u""}, TFillCase{u"File%s%%", u"1", u"File1%"},
        TFillCase{u"File%s%%%", u"1", u"File1%"},
        // a % that begins no complete directive ends the name
        TFillCase{u"Sale 50% off %s.txt", u"1", u"Sale 50"}, TFillCase{u"A%5", u"1", u"A"},
        TFillCase{u"A%-", u"1", u"A"}, TFillCase{u"A%.", u"1", u"A"},
        TFillCase{u"A%0:", u"1", u"A"}, TFillCase{u"A%.5 s", u"1", u"A"},
        TFillCase{u"A%-5:s B", u"1", u"A"},      // the index must come first
        TFillCase{u"A%5-s B", u"1", u"A"},       // the - must come before the width
        TFillCase{u"A%:0:s B", u"1", u"A"},      // one index only
        TFillCase{u"A%\u00E9 B %s", u"1", u"A"}, // only ASCII letters end a directive
        TFillCase{u"%s%", u"a%b", u"a%b"},       // the part is not read again
        TFillCase{u"%s", u"%s%d%", u"%s%d%"},
        // width, alignment and precision
        TFillCase{u"[%5s]", u"ab", u"[   ab]"}, TFillCase{u"[%-5s]", u"ab", u"[ab   ]"},
        TFillCase{u"[%-s]", u"ab", u"[ab]"}, TFillCase{u"[%1s]", u"abc", u"[abc]"},
        TFillCase{u"[%05s]", u"ab", u"[   ab]"}, TFillCase{u"[%5.2s]", u"abcdef", u"[   ab]"},
        TFillCase{u"[%-5.2s]", u"abcdef", u"[ab   ]"}, TFillCase{u"[%.2s]", u"abcdef", u"[ab]"},
        TFillCase{u"[%.0s]", u"abcdef", u"[]"}, TFillCase{u"[%.10s]", u"abc", u"[abc]"},
        TFillCase{u"[%.s]", u"abc", u"[abc]"},            // no digits: the part whole
        TFillCase{u"[%.99999999999s]", u"abc", u"[abc]"}, // no 32-bit number: the part whole
        // argument index
        TFillCase{u"[%0:s]", u"ab", u"[ab]"}, TFillCase{u"[%:s]", u"ab", u"[ab]"},
        TFillCase{u"[%000:s]", u"ab", u"[ab]"}, TFillCase{u"[%0:-4s]", u"ab", u"[ab  ]"},
        TFillCase{u"[%:4.1s]", u"ab", u"[   a]"},
        // directives the one part cannot fill are copied as they stand
        TFillCase{u"[%1:s]%s", u"ab", u"[%1:s]ab"}, TFillCase{u"%d-%s", u"ab", u"%d-ab"},
        TFillCase{u"%x%5.3f%s", u"ab", u"%x%5.3fab"}, TFillCase{u"%s-%s", u"ab", u"ab-%s"},
        TFillCase{u"%s-%0:s-%S", u"ab", u"ab-%0:s-%S"}, TFillCase{u"%*s%s", u"ab", u"%*sab"},
        TFillCase{u"%-*s%s", u"ab", u"%-*sab"}, TFillCase{u"%.*s%s", u"ab", u"%.*sab"},
        TFillCase{u"%*:s%s", u"ab", u"%*:sab"}, TFillCase{u"%4097s%s", u"ab", u"%4097sab"},
        TFillCase{u"%2147483647s%s", u"ab", u"%2147483647sab"},
        TFillCase{u"%99999999999999999999s%s", u"ab", u"%99999999999999999999sab"},
        TFillCase{u"%99999999999999999999:s%s", u"ab", u"%99999999999999999999:sab"},
        TFillCase{u"%4294967296:s%s", u"ab", u"%4294967296:sab"}, TFillCase{u"%d", u"ab", u"%d"},
        TFillCase{u"%1:s", u"ab", u"%1:s"},
        // a name with a copied directive still ends at an incomplete one
        TFillCase{u"%d% x", u"ab", u"%d"}));

// 4096 is the largest width still filled; the table's "%4097s" row is copied into the name
// instead. The two letters leave 4096 - 2 = 4094 spaces, and the ending shows that they stand on
// the left.
TEST(FillNameTemplateLimitsTest, WidestAllowedPaddingIsInserted)
{
    const QString name = FillNameTemplate(QStringLiteral("%4096s"), QStringLiteral("ab"));
    ASSERT_EQ(name.size(), 4096);
    EXPECT_TRUE(name.endsWith(QLatin1String(" ab")));
    EXPECT_EQ(name.count(QLatin1Char(' ')), 4094);
}

// The bound holds because only one directive takes the part, so padding is added once however many
// wide directives follow. For "%4097s%4096s" the first is copied as 6 characters and the second
// grows to 4096: 4102 in all, against a limit of 12 + 4096 + 4 = 4112.
TEST(FillNameTemplateLimitsTest, NameNeverLongerThanTemplatePlus4096PlusPart)
{
    const QString part = QStringLiteral("part");
    const char16_t *templates[] = {
        u"%4096s%4096s%0:4096s%:4096s",
        u"%s%s%s%s%s%s",
        u"%-4096s%4096S",
        u"%4097s%4096s",
        u"%.1s%4096s",
        u"%1:4096s%4096s%d%4096d",
    };
    for (const char16_t *t : templates) {
        const QString pattern = QString::fromUtf16(t);
        const QString name = FillNameTemplate(pattern, part);
        EXPECT_LE(name.size(), pattern.size() + 4096 + part.size()) << pattern.toStdString();
        EXPECT_GT(name.size(), 0);
    }
}

TEST(FillNameTemplateLimitsTest, NeverFailsOnAnyShortTemplate)
{
    // Every template of up to four characters over an alphabet holding every kind of token.
    const QString alphabet = QStringLiteral("%s:-.1*dS x");
    QString pattern;
    // "P" is not in the alphabet, so each "P" in a name comes from the part, and counting them
    // counts the insertions.
    const QString part = QStringLiteral("P");
    int checked = 0;
    // The lambda gets itself as an argument because it cannot use its own name while its type is
    // still being deduced. It works depth first on the one shared pattern, checking each prefix
    // before making it longer.
    const auto visit = [&](auto &&self, int depth) -> void {
        const QString name = FillNameTemplate(pattern, part);
        EXPECT_LE(name.size(), pattern.size() + 4096 + part.size());
        EXPECT_LE(name.count(part), 1);
        ++checked;
        if (depth == 4)
            return;
        for (const QChar c : alphabet) {
            pattern.append(c);
            self(self, depth + 1);
            // Undoes the append, so the next letter starts from the same prefix; without it the
            // patterns would keep growing past four characters.
            pattern.chop(1);
        }
    };
    visit(visit, 0);
    // Guards against a walk that ends early. Eleven letters and lengths 0 to 4 give 1 + 11 + 121 +
    // 1331 + 14641 = 16105 templates.
    EXPECT_GT(checked, 10000);
}

TEST(NameTest, TrimTextRemovesCodesUpTo32AtBothEnds)
{
    EXPECT_EQ(TrimText(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    // Only the ends are trimmed: the tab between the letters has a code below 32 and stays. The
    // space after \x1F also ends that escape, which would otherwise take in the "a" as a hex
    // digit.
    EXPECT_EQ(TrimText(QString::fromUtf16(u"\x01\x1F a\tb \x20\x00")), QStringLiteral("a\tb"));
    EXPECT_EQ(TrimText(QString::fromUtf16(u"\u00A0a\u00A0")), QString::fromUtf16(u"\u00A0a\u00A0"));
    // Code 33 is the first one kept.
    EXPECT_EQ(TrimText(QStringLiteral("\x21")), QStringLiteral("!"));
    // QString compares null and empty as equal, so this does not settle which of the two comes
    // back.
    EXPECT_EQ(TrimText(QStringLiteral(" \t\r\n")), QString());
    EXPECT_EQ(TrimText(QString()), QString());
}

TEST(NameTest, OrdinalFileNameWritesPlainDigits)
{
    const QString pattern = QStringLiteral("File%s.txt");
    EXPECT_EQ(OrdinalFileName(pattern, 0), QStringLiteral("File0.txt"));
    EXPECT_EQ(OrdinalFileName(pattern, 12), QStringLiteral("File12.txt"));
    EXPECT_EQ(OrdinalFileName(QStringLiteral("  File%s.txt "), 12), QStringLiteral("File12.txt"));
    EXPECT_EQ(OrdinalFileName(pattern, 1234567), QStringLiteral("File1234567.txt"));
    // The largest signed 32-bit value, written without grouping or sign.
    EXPECT_EQ(OrdinalFileName(pattern, 2147483647), QStringLiteral("File2147483647.txt"));
    // With no placeholder the number is dropped, so every index gives this same name.
    EXPECT_EQ(OrdinalFileName(QStringLiteral("Same.txt"), 5), QStringLiteral("Same.txt"));
}

TEST(NameTest, SizeAppendedName)
{
    // 20971520 is 20 * 1024 * 1024, hence "20.00MB" with the decimal symbol passed in.
    EXPECT_EQ(
        FillNameTemplate(QStringLiteral("File%s.txt"), FormatFileSize(20971520, QLatin1Char('.'))),
        QStringLiteral("File20.00MB.txt"));
}

TEST(NameTest, RandomLettersHaveTheLengthAndAlphabet)
{
    const QString alphabet = QLatin1String(kRandomLetterAlphabet);
    ASSERT_EQ(alphabet.size(), 52);
    for (const int count : {1, 10, 15, 1000}) {
        const QString letters = RandomLetters(count);
        ASSERT_EQ(letters.size(), count);
        for (const QChar c : letters)
            EXPECT_TRUE(alphabet.contains(c)) << int(c.unicode());
    }
    EXPECT_EQ(RandomLetters(0), QString());
}

// These checks rest on chance, with margins wide enough not to matter if letters are drawn evenly:
// 200 * 52 = 10400 draws in the first loop and 5000 in the second, for 52 letters.
TEST(NameTest, RandomLettersReachEveryLetterAndDiffer)
{
    std::set<char16_t> seen;
    for (int n = 0; n < 200; ++n)
        for (const QChar c : RandomLetters(52))
            seen.insert(c.unicode());
    EXPECT_EQ(seen.size(), 52u);

    std::set<char16_t> single;
    for (int n = 0; n < 5000; ++n)
        single.insert(RandomLetter().unicode());
    EXPECT_EQ(single.size(), 52u);

    // Two even draws of 15 letters agree once in 52^15 times, so equal texts point to a generator
    // that repeats itself.
    EXPECT_NE(RandomLetters(15), RandomLetters(15));
}

TEST(NameTest, RandomPartInTemplate)
{
    const QString name = FillNameTemplate(QStringLiteral("Prefix%s"), RandomLetters(15));
    // "Prefix" has 6 characters, and without a width or precision the part goes in at its full
    // length.
    ASSERT_EQ(name.size(), 6 + 15);
    EXPECT_TRUE(name.startsWith(QLatin1String("Prefix")));
    const QString example = FillNameTemplate(QStringLiteral("Prefix%s"), RandomLetters(10));
    EXPECT_EQ(example.size(), 6 + 10);
}

} // namespace
