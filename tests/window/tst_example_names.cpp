// The example name under the template for every naming choice: the template as typed, the
// ordinal, size and random parts it is filled with and their ranges, and blanks around it.

#include "engine/random_source.h"
#include "tests/support/window_driver.h"
#include "window/form1.h"
#include "window/form1_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

namespace {

// The number of bytes a size text such as 117.74MB stands for, rounded as shown; -1 if none.
double BytesOf(const QString &sSize)
{
    // Static, so the expression is compiled once although the range test calls this hundreds of
    // times. The two decimals are optional because 0Byte has none, and either decimal mark is
    // accepted.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]+)(?:[.,]([0-9]{2}))?(Byte|KB|MB|GB)$"));
    const QRegularExpressionMatch match = pattern.match(sSize);
    if (!match.hasMatch())
        return -1;
    // Without decimals the second capture is empty and counts as 0. For 117.74MB the value is
    // 117.74 and the unit has index 2, so the factor becomes 1024 * 1024 and the result
    // 123459338.24.
    const double value = match.captured(1).toDouble() + match.captured(2).toDouble() / 100.0;
    const QStringList units{"Byte", "KB", "MB", "GB"};
    double factor = 1;
    for (qsizetype i = 0; i < units.indexOf(match.captured(3)); ++i)
        factor *= 1024;
    return value * factor;
}

} // namespace

class TestExampleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exampleNames_data();
    void exampleNames();
    void exampleRanges_data();
    void exampleRanges();
    void blanksAroundGiveTheSameExample_data();
    void blanksAroundGiveTheSameExample();
};

void TestExampleNames::exampleNames_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("example"); // a regular expression for the whole example
    // A template without a placeholder has nothing to fill in, so its example is the same under
    // all three naming choices.
    for (const char *sChoice : {"RadioButton5", "RadioButton6", "RadioButton7"}) {
        const QString choice = QLatin1String(sChoice);
        QTest::addRow("%s: Report.txt", sChoice) << choice << "Report.txt"
                                                 << "Report\\.txt";
        QTest::addRow("%s: empty template", sChoice) << choice << QString() << "";
    }
    QTest::newRow("ordinal") << "RadioButton5"
                             << "Data%s.bin"
                             << "Data([0-9]|[1-9][0-9])\\.bin";
    QTest::newRow("random string") << "RadioButton7"
                                   << "Data%s.bin"
                                   << "Data[A-Za-z]{10}\\.bin";
    QTest::newRow("size") << "RadioButton6"
                          << "Data%s.bin"
                          << "Data(0Byte|[0-9]+[.,][0-9]{2}(Byte|KB|MB))\\.bin";
}

void TestExampleNames::exampleNames()
{
    QFETCH(QString, choice);
    QFETCH(QString, typed);
    QFETCH(QString, example);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    // A type step needs text after the control's name, so the empty template goes through a step
    // of its own.
    RunSteps(*form, typed.isEmpty() ? QStringLiteral("empty Edit9")
                                    : QStringLiteral("type Edit9 ") + typed);
    QCOMPARE(form->Edit9->text(), typed);
    const QString sShown = form->Label7->text();
    // The pattern is anchored at both ends; otherwise an example with extra text around a correct
    // name would pass.
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(example)).match(sShown).hasMatch(),
        qPrintable(sShown));
}

void TestExampleNames::exampleRanges_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("ordinal: File0.txt to File99.txt") << "RadioButton5";
    QTest::newRow("size: File0Byte.txt to File1.00MB.txt") << "RadioButton6";
}

void TestExampleNames::exampleRanges()
{
    QFETCH(QString, choice);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    const bool bOrdinal = choice == QStringLiteral("RadioButton5");
    const QRegularExpression pattern(QStringLiteral("^File(.*)\\.txt$"));
    // Both start outside the range, above and below it, so the first draw replaces them.
    double lowest = 1e18;
    double highest = -1;
    // Every change of the template draws anew; the template alternates between two spellings.
    for (int i = 0; i < 400; ++i) {
        // Setting the text an edit already has runs no change handler, so one fixed template would
        // be drawn only once. The leading blank makes each text differ from the last and is
        // dropped from the example.
        form->Edit9->setText(i % 2 ? QStringLiteral("File%s.txt") : QStringLiteral(" File%s.txt"));
        const QRegularExpressionMatch match = pattern.match(form->Label7->text());
        QVERIFY2(match.hasMatch(), qPrintable(form->Label7->text()));
        double value = -1;
        if (bOrdinal) {
            bool bNumber = false;
            // Converting the number back to text rejects spellings that toInt would accept, such
            // as 07.
            value = match.captured(1).toInt(&bNumber);
            QVERIFY2(bNumber && match.captured(1) == QString::number(int(value)),
                     qPrintable(form->Label7->text()));
        } else {
            value = BytesOf(match.captured(1));
        }
        // Both ends are allowed values: 99 for the ordinal and 1048576 bytes, which is 1.00MB, for
        // the size.
        QVERIFY2(value >= 0 && value <= (bOrdinal ? 99 : 1048576.0),
                 qPrintable(form->Label7->text()));
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // 400 uniform draws reach both tenths of the range.
    const double top = bOrdinal ? 99 : 1048576.0;
    // The ordinal needs one draw of at most 9 and one of at least 90. A uniform draw misses such a
    // tenth with chance 0.9, and 400 in a row do so with about 5e-19, so a failure means a wrong
    // range and not bad luck.
    QVERIFY2(lowest < top / 10 && highest > top * 0.9,
             qPrintable(QStringLiteral("%1 .. %2").arg(lowest).arg(highest)));
}

void TestExampleNames::blanksAroundGiveTheSameExample_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("ordinal") << "RadioButton5";
    QTest::newRow("size") << "RadioButton6";
    QTest::newRow("random string") << "RadioButton7";
}

void TestExampleNames::blanksAroundGiveTheSameExample()
{
    QFETCH(QString, choice);
    auto form = ShowForm();
    RunSteps(*form, QStringLiteral("click ") + choice);
    QStringList examples;
    for (const QString &sTemplate :
         {QStringLiteral("Log%s.txt"), QStringLiteral("  Log%s.txt  ")}) {
        // One character is left out so that the change which completes the template comes after
        // the seeding. Every change draws, so seeding before this step would let the typing use up
        // the numbers.
        RunSteps(*form, QStringLiteral("type Edit9 Log%s.tx"));
        // The same draws for both spellings.
        TRandomSource::Shared().Seed(20261215);
        // The spelling with blanks is set in one go and the other gets only its last t. Each is
        // thus a single change after the seeding and starts from the same random state.
        if (sTemplate.startsWith(u' ')) {
            form->Edit9->setText(sTemplate);
        } else {
            TypeChar(form->Edit9, u't');
        }
        QCOMPARE(form->Edit9->text(), sTemplate);
        examples << form->Label7->text();
    }
    QCOMPARE(examples.at(1), examples.at(0));
    // Two empty examples would also be equal, so this makes sure that a name was really shown.
    QVERIFY(examples.at(0).startsWith(QStringLiteral("Log")));
}

QTEST_MAIN(TestExampleNames)
#include "tst_example_names.moc"
