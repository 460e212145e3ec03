// Speed of jobs run through the real main window (offscreen), measured from the window's side.
//
//   window_bench FOLDER [RATE_FILES [STEADY_FILES]]
//
// 1. Rate: RATE_FILES files of 1 KiB ("A"), started by a click on the start button; the time from
//    the click to the job's end, in files per second. Against it, in the same run, the floor
//    that the 1 ms pause before every chunk sets: a plain loop that sleeps 1 ms, then opens,
//    writes 1 KiB and closes each file (timed before and after the window's job; their mean).
// 2. Steady: STEADY_FILES empty files; every row's arrival at the top of the list is timed
//    through the list model's rowsInserted signal. The first and the last 10% of the rows are
//    compared: a list whose cost grew with its length would make the last ones slower. Besides
//    the wall-clock times, the processor time of the window's thread over each tenth, per row:
//    what the window itself spends on a row, without the waits for a processor.
//
// Prints one "key value" line per figure; exits 1 when a job did not make every file.

#include "window/form1.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kFileSize = 1024;

// Processor time used so far by the calling thread, in nanoseconds (0 where unknown).
qint64 ThreadCpuNs()
{
#ifdef Q_OS_UNIX
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
    return 0;
}

// The floor: the 1 ms pause and the three file calls, nothing else.
// The middle value of the gaps between consecutive times, in seconds.
double MedianGap(const std::vector<qint64> &times, size_t from, size_t to)
{
    std::vector<qint64> gaps;
    for (size_t i = from + 1; i < to && i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    if (gaps.empty())
        return -1;
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
    return double(gaps[gaps.size() / 2]) / 1e9;
}

double FloorSeconds(const QString &sFolder, int iFiles, std::vector<qint64> *ends)
{
#ifdef Q_OS_UNIX
    QDir().mkpath(sFolder);
    const QByteArray folder = QFile::encodeName(sFolder);
    std::vector<char> data(kFileSize, 'A');
    char path[4096];
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iFiles; ++i) {
        timespec pause{0, 1000000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        std::snprintf(path, sizeof path, "%s/File%d.txt", folder.constData(), i);
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != kFileSize || ::close(fd) != 0) {
            std::fprintf(stderr, "floor: %s: %s\n", path, std::strerror(errno));
            return -1;
        }
        ends->push_back(timer.nsecsElapsed());
    }
    return double(timer.nsecsElapsed()) / 1e9;
#else
    Q_UNUSED(sFolder);
    Q_UNUSED(iFiles);
    Q_UNUSED(ends);
    return -1;
#endif
}

bool JobEnded(const TForm1 &form)
{
    return form.aWorkerTask && form.aWorkerTask->IsFinished() && !form.aJobFlags->bGeneratingFiles;
}

// Runs one job through the window: the inputs set, a click on the start button, then the
// window's own event loop until the job has ended. Returns the seconds from click to end.
double RunWindowJob(TForm1 &form, const QString &sFolder, int iFiles, const QString &sSize,
                    int iUnit)
{
    form.Edit1->setText(sFolder);
    form.RadioButton4->click(); // "ASCII value:", letter A
    form.Edit2->setText(QString::number(iFiles));
    form.Edit3->setText(sSize);
    form.ComboBox1->setCurrentIndex(iUnit);

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (JobEnded(form))
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    form.Button2->click();
    poll.start();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}

int CountFiles(const QString &sFolder)
{
    return int(QDir(sFolder).entryList(QDir::Files).size());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: window_bench FOLDER [RATE_FILES [STEADY_FILES]]\n");
        return 2;
    }
    const QString sBase = QDir(args.at(1)).absolutePath();
    const int iRateFiles = args.size() > 2 ? args.at(2).toInt() : 10000;
    const int iSteadyFiles = args.size() > 3 ? args.at(3).toInt() : 100000;
    QDir(sBase).removeRecursively();
    QDir().mkpath(sBase);

    TForm1 form;
    // WINDOW_BENCH_HIDDEN=1 leaves the window unshown, so nothing is painted (for comparison).
    if (qEnvironmentVariableIntValue("WINDOW_BENCH_HIDDEN") != 1)
        form.show();
    bool bOk = true;

    // Every row's arrival at the top of the list, timed from the window's thread.
    std::vector<qint64> arrivals;
    std::vector<qint64> arrivalsCpu; // the window thread's processor time at each arrival
    bool bCpuTimes = false;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(form.ListView1->Model(), &QAbstractItemModel::rowsInserted, &form,
                     [&](const QModelIndex &, int, int) {
                         arrivals.push_back(clock.nsecsElapsed());
                         if (bCpuTimes)
                             arrivalsCpu.push_back(ThreadCpuNs());
                     });

    if (iRateFiles > 0) {
        std::vector<qint64> floorEnds1;
        std::vector<qint64> floorEnds2;
        const double floor1 =
            FloorSeconds(sBase + QStringLiteral("/floor1"), iRateFiles, &floorEnds1);
        const QString sWindow = sBase + QStringLiteral("/window");
        arrivals.clear();
        arrivals.reserve(size_t(iRateFiles));
        const double window = RunWindowJob(form, sWindow, iRateFiles, QStringLiteral("1"), 1);
        const std::vector<qint64> windowArrivals = arrivals;
        // WINDOW_BENCH_TIMES=FILE keeps the rows' arrival times (ns) and the floor's file ends.
        if (const QString sTimes = qEnvironmentVariable("WINDOW_BENCH_TIMES"); !sTimes.isEmpty()) {
            if (std::FILE *out = std::fopen(QFile::encodeName(sTimes).constData(), "w")) {
                for (qint64 t : windowArrivals)
                    std::fprintf(out, "window %lld\n", static_cast<long long>(t));
                for (qint64 t : floorEnds1)
                    std::fprintf(out, "floor %lld\n", static_cast<long long>(t));
                std::fclose(out);
            }
        }
        const double floor2 =
            FloorSeconds(sBase + QStringLiteral("/floor2"), iRateFiles, &floorEnds2);
        const int iMade = CountFiles(sWindow);
        bOk = bOk && floor1 > 0 && floor2 > 0 && iMade == iRateFiles &&
              form.ListView1->RowCount() == iRateFiles &&
              form.ListView1->Text(0, 2) == QStringLiteral("Done");
        const double floorRate = 2.0 * iRateFiles / (floor1 + floor2);
        const double windowRate = iRateFiles / window;
        const double floorMedian = (MedianGap(floorEnds1, 0, floorEnds1.size()) +
                                    MedianGap(floorEnds2, 0, floorEnds2.size())) /
                                   2;
        const double windowMedian = MedianGap(windowArrivals, 0, windowArrivals.size());
        std::printf("rate_files %d\n", iRateFiles);
        std::printf("floor_seconds %.3f %.3f\n", floor1, floor2);
        std::printf("floor_files_per_second %.1f\n", floorRate);
        std::printf("window_seconds %.3f\n", window);
        std::printf("window_files_per_second %.1f\n", windowRate);
        std::printf("window_vs_floor %.3f\n", windowRate / floorRate);
        std::printf("floor_median_ms_per_file %.4f\n", floorMedian * 1e3);
        std::printf("window_median_ms_per_file %.4f\n", windowMedian * 1e3);
        std::printf("window_vs_floor_median %.3f\n", floorMedian / windowMedian);
        std::fflush(stdout);
        for (const char *sName : {"/floor1", "/floor2", "/window"})
            QDir(sBase + QLatin1String(sName)).removeRecursively();
    }

    if (iSteadyFiles > 0) {
        arrivals.clear();
        arrivals.reserve(size_t(iSteadyFiles));
        arrivalsCpu.clear();
        arrivalsCpu.reserve(size_t(iSteadyFiles));
        bCpuTimes = true;
        const QString sSteady = sBase + QStringLiteral("/steady");
        const double seconds = RunWindowJob(form, sSteady, iSteadyFiles, QStringLiteral("0"), 0);
        const int iMade = CountFiles(sSteady);
        const int iRows = form.ListView1->RowCount();
        bOk = bOk && iMade == iSteadyFiles && iRows == iSteadyFiles &&
              int(arrivals.size()) == iSteadyFiles;
        std::printf("steady_files %d\n", iSteadyFiles);
        std::printf("steady_seconds %.3f\n", seconds);
        std::printf("steady_rows %d\n", iRows);
        if (int(arrivals.size()) == iSteadyFiles && iSteadyFiles >= 20) {
            const size_t tenth = size_t(iSteadyFiles / 10);
            const size_t n = arrivals.size();
            // Each tenth spans the gaps between its rows: rows 1..tenth and the last tenth.
            const double first = double(arrivals[tenth] - arrivals[0]) / 1e9;
            const double last = double(arrivals[n - 1] - arrivals[n - 1 - tenth]) / 1e9;
            std::printf("steady_first_tenth_seconds %.3f\n", first);
            std::printf("steady_last_tenth_seconds %.3f\n", last);
            std::printf("steady_last_vs_first %.3f\n", last / first);
            // The slowest row gap of each tenth, in milliseconds.
            qint64 worstFirst = 0;
            qint64 worstLast = 0;
            for (size_t i = 1; i <= tenth; ++i) {
                worstFirst = std::max(worstFirst, arrivals[i] - arrivals[i - 1]);
                worstLast = std::max(worstLast, arrivals[n - i] - arrivals[n - i - 1]);
            }
            std::printf("steady_worst_gap_ms %.3f %.3f\n", double(worstFirst) / 1e6,
                        double(worstLast) / 1e6);
            const double medianFirst = MedianGap(arrivals, 0, tenth + 1);
            const double medianLast = MedianGap(arrivals, n - 1 - tenth, n);
            std::printf("steady_median_gap_ms %.4f %.4f\n", medianFirst * 1e3, medianLast * 1e3);
            std::printf("steady_last_vs_first_median %.3f\n", medianLast / medianFirst);
            if (arrivalsCpu.size() == n && arrivalsCpu[n - 1] > 0) {
                // The window thread's processor time per row over each tenth, in milliseconds.
                const double cpuFirst =
                    double(arrivalsCpu[tenth] - arrivalsCpu[0]) / 1e6 / double(tenth);
                const double cpuLast =
                    double(arrivalsCpu[n - 1] - arrivalsCpu[n - 1 - tenth]) / 1e6 / double(tenth);
                std::printf("steady_window_cpu_ms_per_row %.4f %.4f\n", cpuFirst, cpuLast);
                std::printf("steady_window_cpu_last_vs_first %.3f\n", cpuLast / cpuFirst);
            }
        }
        std::fflush(stdout);
        QDir(sSteady).removeRecursively();
    }

    form.close();
    QThreadPool::globalInstance()->waitForDone();
    QDir(sBase).removeRecursively();
    if (!bOk) {
        std::fprintf(stderr, "a job did not make every file or row\n");
        return 1;
    }
    return 0;
}
