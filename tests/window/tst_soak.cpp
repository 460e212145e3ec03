// The soak: randomized sequences of what a user does to the real window - start and stop clicks,
// double and triple clicks delivered in one batch, changes of count, folder, template, size,
// content and naming, waits, and closing the window in the middle of a job - each sequence under
// a watchdog. Throughout: no hang, no crash, never two jobs of one window at once, every job ending
// with "Start!" and bGeneratingFiles false, and the rows matching the files on disk.
//
// Each sequence's work is bounded: the sizes drawn are at most a few hundred KiB, and the jobs of
// one sequence see a disk of kSequenceBytes less what they wrote before, so a file that would not
// fit is refused by the free-space check as on a full disk. What went out to a file is kept as its
// length, runs of equal bytes and digest, never as its bytes.
//
// PLENWICK_SOAK_SEQUENCES sets the number of sequences (default 100), PLENWICK_SOAK_SEED the seed
// (printed at the start; a random one by default) and PLENWICK_SOAK_FROM the first sequence run,
// so that one failing sequence can be replayed alone.

#include "engine/size_text.h"
#include "tests/support/recording_file_system.h"
#include "tests/support/watchdog.h"
#include "tests/support/window_driver.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

namespace {

constexpr int kEndTimeoutMs = 60000;                // a job of the soak ends well within this
constexpr int kSequenceDeadlineSeconds = 240;       // the watchdog's limit for one whole sequence
constexpr qint64 kSequenceBytes = qint64(32) << 20; // the disk the jobs of one sequence see

const QString kStart = QStringLiteral("Start!");
const QString kStop = QStringLiteral("Stop!");

quint64 EnvNumber(const char *name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    return ok ? value : fallback;
}

quint64 SplitMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// One job of a window as its steps showed it on the window's thread.
struct TJobTrace
{
    size_t iFirstRecord = 0; // the window's file records before the job began
    qsizetype iFirstBox = 0; // the warning boxes shown before the job began
    int iRows = 0;           // rows it added
    bool bEnded = false;     // its ShowJobEnded ran
};

// A window of the soak, with the file services of its jobs and what its steps showed.
struct TSoakWindow
{
    std::unique_ptr<TForm1> aForm;
    TRecordingFileSystem *aFs = nullptr;
    QString sBase; // its folders are below this one
    int iRunning = 0;
    int iDepth = 0;
    std::vector<TJobTrace> aJobs;
    QString sViolation;
};

TSoakWindow *g_watched = nullptr;
TRecordedBoxes *g_boxes = nullptr;

// The soak's application: every hand-over call delivered to the watched window is run between a
// probe caption and a look at the start button and the list, so the test sees each job's
// ShowJobStarted ("Stop!"), ShowJobEnded ("Start!") and AddFileRow (one more row) as they run.
// Only those two steps set the caption, so a second ShowJobStarted before the first job's
// ShowJobEnded is a second job running.
class TSoakApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        TSoakWindow *window = g_watched;
        if (event->type() != QEvent::MetaCall || !window || receiver != window->aForm.get() ||
            window->iDepth > 0)
            return QApplication::notify(receiver, event);

        TForm1 &form = *window->aForm;
        const QString sBefore = form.Button2->text();
        const int iRowsBefore = form.ListView1->RowCount();
        const QString sProbe = QStringLiteral("\x01probe");
        form.Button2->setText(sProbe);
        ++window->iDepth;
        const bool result = QApplication::notify(receiver, event);
        --window->iDepth;
        const QString sAfter = form.Button2->text();
        if (sAfter == sProbe) {
            form.Button2->setText(sBefore);
        } else if (sAfter == kStop) {
            if (window->iRunning != 0 && window->sViolation.isEmpty())
                window->sViolation = QStringLiteral("a job began while another was running");
            ++window->iRunning;
            TJobTrace trace;
            trace.iFirstRecord = window->aFs->RecordCount();
            trace.iFirstBox = g_boxes ? g_boxes->aWarnings.size() : 0;
            window->aJobs.push_back(trace);
        } else if (sAfter == kStart) {
            if (window->iRunning != 1 && window->sViolation.isEmpty())
                window->sViolation = QStringLiteral("a job ended that was not running");
            --window->iRunning;
            if (!window->aJobs.empty())
                window->aJobs.back().bEnded = true;
        }
        if (form.ListView1->RowCount() == iRowsBefore + 1 && !window->aJobs.empty())
            ++window->aJobs.back().iRows;
        return result;
    }
};

struct TSoakTally
{
    int iSequences = 0;
    int iSteps = 0;
    int iClicks = 0;
    int iJobs = 0;
    int iClosedWhileRunning = 0;
    int iWindows = 0;
    int iFilesChecked = 0;
    int iBoxes = 0;
    qint64 iBytes = 0;             // written by every job
    qint64 iMostSequenceBytes = 0; // written by the jobs of one sequence
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void soak();
    void cleanup();
    void cleanupTestCase();

private:
    enum class TAction
    {
        Click,
        Batch,
        DirectCalls,
        Count,
        Folder,
        Template,
        Size,
        SizeMode,
        Content,
        Naming,
        Wait,
        WaitForEnd,
        Close
    };

    bool RunSequence(int iSequence, quint64 seed);
    void NewWindow();
    void CloseWindow(bool bDeleteOnClose);
    QString CheckIdle();
    QString CheckAfterStep() const;
    qint64 SequenceBytes() const;
    std::string Where() const;
    static const char *Name(TAction action);

    TWatchdog m_watchdog{"soak"};
    QTemporaryDir m_dir;
    quint64 m_seed = 0;
    int m_iSequence = 0;
    int m_iStep = 0;
    TAction m_action = TAction::Wait;
    std::mt19937_64 m_random;
    std::unique_ptr<TSoakWindow> m_window;
    std::vector<std::unique_ptr<TRecordingFileSystem>> m_fileSystems;
    QString m_sSequenceDir;
    int m_iWindowInSequence = 0;
    int m_iBoxesSeen = 0;
    TSoakTally m_tally;

    int Pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_random)); }
    bool Chance(int percent) { return Pick(100) < percent; }
};

void TestSoak::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestSoak::cleanup()
{
    // After a failure: the window goes and its job ends before the file services it uses.
    g_watched = nullptr;
    if (m_window)
        m_window->aForm.reset();
    m_window.reset();
    QThreadPool::globalInstance()->waitForDone(kEndTimeoutMs);
    m_fileSystems.clear();
}

void TestSoak::cleanupTestCase()
{
    std::printf("soak: %d sequences, %d steps, %d clicks, %d jobs, %d windows (%d closed during a "
                "job), %d files checked, %d warning boxes, %lld bytes written (at most %lld by "
                "one sequence)\n",
                m_tally.iSequences, m_tally.iSteps, m_tally.iClicks, m_tally.iJobs,
                m_tally.iWindows, m_tally.iClosedWhileRunning, m_tally.iFilesChecked,
                m_tally.iBoxes, static_cast<long long>(m_tally.iBytes),
                static_cast<long long>(m_tally.iMostSequenceBytes));
}

const char *TestSoak::Name(TAction action)
{
    switch (action) {
    case TAction::Click:
        return "click";
    case TAction::Batch:
        return "clicks in one batch";
    case TAction::DirectCalls:
        return "two calls of the click handler";
    case TAction::Count:
        return "count";
    case TAction::Folder:
        return "folder";
    case TAction::Template:
        return "template";
    case TAction::Size:
        return "size";
    case TAction::SizeMode:
        return "size choice";
    case TAction::Content:
        return "content";
    case TAction::Naming:
        return "naming";
    case TAction::Wait:
        return "wait";
    case TAction::WaitForEnd:
        return "wait for the end";
    case TAction::Close:
        return "close the window";
    }
    return "?";
}

std::string TestSoak::Where() const
{
    return "seed " + std::to_string(m_seed) + ", sequence " + std::to_string(m_iSequence) +
           ", step " + std::to_string(m_iStep) + " (" + Name(m_action) +
           ") [replay: PLENWICK_SOAK_SEED=" + std::to_string(m_seed) +
           " PLENWICK_SOAK_FROM=" + std::to_string(m_iSequence) +
           " PLENWICK_SOAK_SEQUENCES=" + std::to_string(m_iSequence + 1) + "]";
}

void TestSoak::soak()
{
    const int iSequences = int(EnvNumber("PLENWICK_SOAK_SEQUENCES", 100));
    const int iFrom = int(EnvNumber("PLENWICK_SOAK_FROM", 0));
    m_seed = EnvNumber("PLENWICK_SOAK_SEED",
                       std::random_device{}() ^
                           quint64(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::printf("soak: seed %llu, sequences %d to %d (replay: PLENWICK_SOAK_SEED=%llu)\n",
                static_cast<unsigned long long>(m_seed), iFrom, iSequences - 1,
                static_cast<unsigned long long>(m_seed));
    std::fflush(stdout);

    TRecordedBoxes boxes;
    g_boxes = &boxes;
    struct TForget
    {
        ~TForget() { g_boxes = nullptr; }
    } forget;
    for (int i = iFrom; i < iSequences; ++i) {
        m_iSequence = i;
        m_iStep = 0;
        m_watchdog.Arm(kSequenceDeadlineSeconds);
        const bool ok = RunSequence(i, SplitMix(m_seed + quint64(i)));
        m_watchdog.Disarm();
        m_tally.iBoxes = int(boxes.aWarnings.size());
        if (!ok || QTest::currentTestFailed())
            return;
        if (!boxes.aErrors.isEmpty())
            QFAIL(qPrintable(QStringLiteral("an error escaped a handler: ") +
                             boxes.aErrors.first() + QStringLiteral(" at ") +
                             QString::fromStdString(Where())));
        // Every warning box is one of the job's own.
        for (; m_iBoxesSeen < boxes.aWarnings.size(); ++m_iBoxesSeen) {
            const QString &text = boxes.aWarnings[m_iBoxesSeen];
            QVERIFY2(text == kDiskFullText || text.startsWith(kFailedTextStart) ||
                         text == kNoDriveText,
                     qPrintable(text));
        }
        ++m_tally.iSequences;
    }
}

#define SOAK_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            QTest::qFail(qPrintable(QString(what) + QStringLiteral(" at ") +                       \
                                    QString::fromStdString(Where())),                              \
                         __FILE__, __LINE__);                                                      \
            return false;                                                                          \
        }                                                                                          \
    } while (false)

bool TestSoak::RunSequence(int iSequence, quint64 seed)
{
    m_random.seed(seed);
    m_sSequenceDir = m_dir.filePath(QStringLiteral("s%1").arg(iSequence));
    m_iWindowInSequence = 0;
    NewWindow();

    const int iSteps = 8 + Pick(25);
    for (m_iStep = 0; m_iStep < iSteps; ++m_iStep) {
        ++m_tally.iSteps;
        const int roll = Pick(100);
        TAction action;
        if (roll < 22)
            action = TAction::Click;
        else if (roll < 30)
            action = TAction::Batch;
        else if (roll < 33)
            action = TAction::DirectCalls;
        else if (roll < 40)
            action = TAction::Count;
        else if (roll < 46)
            action = TAction::Folder;
        else if (roll < 52)
            action = TAction::Template;
        else if (roll < 58)
            action = TAction::Size;
        else if (roll < 62)
            action = TAction::SizeMode;
        else if (roll < 67)
            action = TAction::Content;
        else if (roll < 71)
            action = TAction::Naming;
        else if (roll < 84)
            action = TAction::Wait;
        else if (roll < 96)
            action = TAction::WaitForEnd;
        else
            action = TAction::Close;
        m_action = action;
        m_watchdog.At(Where());

        TForm1 &form = *m_window->aForm;
        switch (action) {
        case TAction::Click:
            ++m_tally.iClicks;
            ClickButton(form.Button2);
            break;
        case TAction::Batch: {
            // Two or three clicks waiting together: the first click's pump handles the others
            // inside it, in the gap before the job it starts has set its flags.
            const int clicks = 2 + Pick(2);
            m_tally.iClicks += clicks;
            const QPointF at = form.Button2->rect().center();
            const QPointF global = form.Button2->mapToGlobal(at);
            for (int i = 0; i < clicks; ++i) {
                QCoreApplication::postEvent(
                    form.Button2, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(
                    form.Button2, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            }
            QCoreApplication::processEvents();
            break;
        }
        case TAction::DirectCalls:
            m_tally.iClicks += 2;
            form.Button2Click(form.Button2);
            form.Button2Click(form.Button2);
            break;
        case TAction::Count: {
            static const char *const counts[] = {"0", "1", "2", "3", "4", "6", "8", "-1", "x"};
            TypeOver(form.Edit2, QString::fromLatin1(counts[Pick(9)]));
            break;
        }
        case TAction::Folder: {
            QString folder;
            const int which = Pick(10);
            if (which == 0)
                folder = QStringLiteral("plenwick-soak-relative"); // no drive: nothing is made
            else
                folder = m_window->sBase + QStringLiteral("/") +
                         QString::fromLatin1(which < 5   ? "a"
                                             : which < 8 ? "b"
                                                         : "c/d");
            if (Chance(25))
                TypeOver(form.Edit1, folder);
            else
                form.Edit1->setText(folder);
            break;
        }
        case TAction::Template: {
            static const char *const names[] = {"File%s.txt", "f%s", "x%s.bin", "same.txt", "%s"};
            if (Chance(12))
                form.Edit9->setText(QStringLiteral("d/%s")); // refused: the file "Failed"
            else
                TypeOver(form.Edit9, QString::fromLatin1(names[Pick(5)]));
            break;
        }
        case TAction::Size: {
            // A size and its unit, as a user sets them: only while the size inputs are enabled
            // (in the other size choices the typing goes nowhere, and a unit picked alone would
            // turn the size typed before into GiBs).
            QString size;
            int unit = 0;
            if (Chance(5)) {
                // Far more than any disk holds: the first file does not fit.
                size = QStringLiteral("99999999");
                unit = 3;
            } else if (Chance(70)) {
                size = QString::number(Pick(5000));
                unit = 0;
            } else {
                size = QString::number(Pick(200));
                unit = 1;
            }
            TypeOver(form.Edit3, size);
            if (form.ComboBox1->isEnabled())
                form.ComboBox1->setCurrentIndex(unit);
            break;
        }
        case TAction::SizeMode: {
            QRadioButton *const modes[] = {form.RadioButton1, form.RadioButton2, form.RadioButton8};
            ClickRadio(modes[Pick(3)]);
            form.Edit4->setText(QString::number(Pick(3000)));
            form.Edit5->setText(QString::number(Pick(3000)));
            form.Edit6->setText(QString::number(Pick(3000)));
            form.Edit7->setText(QString::number(Pick(3000)));
            break;
        }
        case TAction::Content: {
            QRadioButton *const contents[] = {form.RadioButton9, form.RadioButton3,
                                              form.RadioButton4};
            ClickRadio(contents[Pick(3)]);
            if (form.RadioButton4->isChecked() && Chance(50))
                TypeOver(form.Edit8, QString(QChar(u'A' + Pick(26))));
            break;
        }
        case TAction::Naming: {
            QRadioButton *const namings[] = {form.RadioButton5, form.RadioButton6,
                                             form.RadioButton7};
            ClickRadio(namings[Pick(3)]);
            break;
        }
        case TAction::Wait:
            QTest::qWait(Pick(25));
            break;
        case TAction::WaitForEnd: {
            const QString problem = CheckIdle();
            SOAK_CHECK(problem.isEmpty(), problem);
            break;
        }
        case TAction::Close:
            CloseWindow(Chance(50));
            if (QTest::currentTestFailed())
                return false;
            NewWindow();
            break;
        }
        const QString problem = CheckAfterStep();
        SOAK_CHECK(problem.isEmpty(), problem);
    }

    m_action = TAction::WaitForEnd;
    m_watchdog.At(Where() + " (end of the sequence)");
    const QString problem = CheckIdle();
    SOAK_CHECK(problem.isEmpty(), problem);
    m_action = TAction::Close;
    CloseWindow(false);
    if (QTest::currentTestFailed())
        return false;
    SOAK_CHECK(QThreadPool::globalInstance()->waitForDone(kEndTimeoutMs),
               QStringLiteral("the pool did not become idle"));
    const qint64 bytes = SequenceBytes();
    m_tally.iBytes += bytes;
    m_tally.iMostSequenceBytes = std::max(m_tally.iMostSequenceBytes, bytes);
    SOAK_CHECK(
        bytes <= kSequenceBytes,
        QStringLiteral("the jobs wrote %1 bytes on a disk of %2").arg(bytes).arg(kSequenceBytes));
    m_fileSystems.clear();
    QDir(m_sSequenceDir).removeRecursively();
    return true;
}

void TestSoak::NewWindow()
{
    auto window = std::make_unique<TSoakWindow>();
    const qint64 left = kSequenceBytes - SequenceBytes();
    m_fileSystems.push_back(std::make_unique<TRecordingFileSystem>());
    window->aFs = m_fileSystems.back().get();
    window->aFs->iCapacity = std::max<qint64>(0, left);
    window->sBase = m_sSequenceDir + QStringLiteral("/w%1").arg(m_iWindowInSequence++);
    window->aForm = std::make_unique<TForm1>();
    TForm1 &form = *window->aForm;
    form.aJobServices.aFileSystem = window->aFs;
    form.aJobServices.bPauseBeforeChunk = false;
    form.show();
    // Small files: every unit list on Bytes, a few files into the window's first folder.
    form.ComboBox1->setCurrentIndex(0);
    form.ComboBox2->setCurrentIndex(0);
    form.ComboBox3->setCurrentIndex(0);
    form.Edit1->setText(window->sBase + QStringLiteral("/a"));
    form.Edit2->setText(QString::number(1 + Pick(4)));
    form.Edit3->setText(QString::number(Pick(4000)));
    m_window = std::move(window);
    g_watched = m_window.get();
    ++m_tally.iWindows;
}

void TestSoak::CloseWindow(bool bDeleteOnClose)
{
    TSoakWindow &window = *m_window;
    TForm1 *form = window.aForm.get();
    const std::shared_ptr<TWorkerTask> task = form->aWorkerTask;
    const std::shared_ptr<TJobFlags> flags = form->aJobFlags;
    if (flags->bGeneratingFiles.load())
        ++m_tally.iClosedWhileRunning;
    const QString violation = window.sViolation;
    m_tally.iJobs += int(window.aJobs.size());
    g_watched = nullptr;

    if (bDeleteOnClose) {
        QPointer<TForm1> guard = window.aForm.release();
        guard->setAttribute(Qt::WA_DeleteOnClose);
        QVERIFY2(guard->close(), Where().c_str());
        QTRY_VERIFY2_WITH_TIMEOUT(guard.isNull(), Where().c_str(), kEndTimeoutMs);
    } else {
        window.aForm.reset();
    }
    QVERIFY2(Form1 == nullptr, Where().c_str());
    QVERIFY2(violation.isEmpty(), qPrintable(violation + u' ' + QString::fromStdString(Where())));

    // The job of the closed window stops after its chunk and ends; its files are whole as
    // far as they went.
    if (task) {
        QTRY_VERIFY2_WITH_TIMEOUT(task->IsFinished(),
                                  ("the job of a closed window did not end at " + Where()).c_str(),
                                  kEndTimeoutMs);
        QVERIFY2(!flags->bGeneratingFiles.load(), Where().c_str());
    }
    QVERIFY2(window.aFs->iOpen.load() == 0, Where().c_str());
    QVERIFY2(window.aFs->iMostOpen.load() <= 1, Where().c_str());
    const std::vector<TFileRecord> records = window.aFs->Records();
    const QString problem = CheckRecordsOnDisk(records, 0, records.size(), m_tally.iFilesChecked);
    QVERIFY2(problem.isEmpty(), qPrintable(problem + u' ' + QString::fromStdString(Where())));
    m_window.reset();
}

// What the jobs of this sequence's windows have written so far.
qint64 TestSoak::SequenceBytes() const
{
    qint64 bytes = 0;
    for (const std::unique_ptr<TRecordingFileSystem> &fs : m_fileSystems)
        bytes += fs->iBytesWritten.load();
    return bytes;
}

QString TestSoak::CheckAfterStep() const
{
    const TSoakWindow &window = *m_window;
    if (!window.sViolation.isEmpty())
        return window.sViolation;
    if (window.aFs->iMostOpen.load() > 1)
        return QStringLiteral("two files of one window open at once");
    if (window.iRunning < 0 || window.iRunning > 1)
        return QStringLiteral("%1 jobs running").arg(window.iRunning);
    return QString();
}

// Waits for the window's job to end, then checks the window and the rows against the disk.
QString TestSoak::CheckIdle()
{
    TSoakWindow &window = *m_window;
    TForm1 &form = *window.aForm;
    if (!QTest::qWaitFor([&] { return !form.aWorkerTask || JobEnded(form); }, kEndTimeoutMs))
        return QStringLiteral("the job did not end");
    // Its last steps have run (a cancelled task that never began has none).
    QCoreApplication::processEvents();

    if (!window.sViolation.isEmpty())
        return window.sViolation;
    if (form.Button2->text() != kStart)
        return QStringLiteral("caption \"%1\" after the job").arg(form.Button2->text());
    if (form.aJobFlags->bGeneratingFiles.load())
        return QStringLiteral("bGeneratingFiles still set");
    if (window.iRunning != 0)
        return QStringLiteral("%1 jobs still running by their steps").arg(window.iRunning);
    if (window.aFs->iOpen.load() != 0)
        return QStringLiteral("a file is still open");

    // The rows are those of the last job that added any; later jobs ended at once.
    const std::vector<TFileRecord> records = window.aFs->Records();
    const std::vector<TRow> rows = RowsOldestFirst(form);
    int last = -1;
    for (int i = 0; i < int(window.aJobs.size()); ++i) {
        if (!window.aJobs[i].bEnded)
            return QStringLiteral("a job that began never ended");
        if (window.aJobs[i].iRows > 0)
            last = i;
    }
    if (last < 0) {
        if (!rows.empty() || !records.empty())
            return QStringLiteral("rows or files without a job");
        return QString();
    }
    const TJobTrace &job = window.aJobs[size_t(last)];
    const size_t first = job.iFirstRecord;
    const size_t end = size_t(last) + 1 < window.aJobs.size()
                           ? window.aJobs[size_t(last) + 1].iFirstRecord
                           : records.size();
    if (end != records.size())
        return QStringLiteral("a job that added no row made files");
    if (int(rows.size()) != job.iRows)
        return QStringLiteral("%1 rows shown, %2 added").arg(rows.size()).arg(job.iRows);

    // One created file per row, in order; only the last row may have none (refused before
    // it was opened: no room, or a refused name).
    const size_t made = end - first;
    if (made != rows.size() && !(made + 1 == rows.size() && rows.back().sStatus != kDone))
        return QStringLiteral("%1 rows for %2 files").arg(rows.size()).arg(made);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow &row = rows[i];
        if (row.sStatus != kDone && row.sStatus != kCancelled && row.sStatus != kFailed)
            return row.sName + QStringLiteral(": status ") + row.sStatus;
        if (row.sStatus != kDone && i + 1 != rows.size())
            return row.sName + QStringLiteral(": a file before the last one ended ") + row.sStatus;
        if (i >= made)
            continue;
        const TFileRecord &record = records[first + i];
        if (QFileInfo(record.sPath).fileName() != row.sName)
            return row.sName + QStringLiteral(": the row of ") + record.sPath;
        if (row.sStatus == kDone) {
            if (!record.bCreated || record.bWriteFailed || record.bCloseFailed)
                return row.sName + QStringLiteral(": \"Done\" for a file that failed");
            if (FormatFileSize(record.aWritten.iLength) != row.sSize)
                return row.sName + QStringLiteral(": \"Done\" with %1 bytes for %2")
                                       .arg(record.aWritten.iLength)
                                       .arg(row.sSize);
        }
    }

    // Its warning boxes: one for a failed file, with its name; the disk-full text for a file
    // stopped by the free-space check; none otherwise.
    const qsizetype boxEnd = size_t(last) + 1 < window.aJobs.size()
                                 ? window.aJobs[size_t(last) + 1].iFirstBox
                                 : g_boxes->aWarnings.size();
    const QStringList shown = g_boxes->aWarnings.mid(job.iFirstBox, boxEnd - job.iFirstBox);
    const TRow &lastRow = rows.back();
    if (lastRow.sStatus == kFailed) {
        if (shown.size() != 1 || !shown[0].startsWith(kFailedTextStart) ||
            !shown[0].contains(u'/' + lastRow.sName + QStringLiteral(": ")))
            return lastRow.sName + QStringLiteral(": \"Failed\" with the boxes ") +
                   shown.join(QStringLiteral(" | "));
    } else if (lastRow.sStatus == kCancelled && made < rows.size()) {
        if (shown != QStringList{kDiskFullText})
            return lastRow.sName + QStringLiteral(": never made, with the boxes ") +
                   shown.join(QStringLiteral(" | "));
    } else if (!shown.isEmpty()) {
        return QStringLiteral("boxes for a job that ended well: ") +
               shown.join(QStringLiteral(" | "));
    }
    return CheckRecordsOnDisk(records, first, end, m_tally.iFilesChecked);
}

int main(int argc, char *argv[])
{
    TSoakApplication application(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TestSoak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
