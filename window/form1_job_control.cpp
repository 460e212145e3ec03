#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/paths.h"
#include "engine/size_text.h"
#include "window/dialogs.h"
#include "window/form1.h"
#include "window/handoff.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The window's side of the steps of one job. Every step runs on the window's thread, handed over
// by the job through the window's hand-off, which drops all steps once the window is going; so
// the window and the button are alive whenever a step runs.
class TForm1JobSteps : public JobWindowSteps
{
public:
    TForm1JobSteps(TForm1 &form, QPushButton *button, TFileSystem &fs)
        : m_form(form), m_button(button), m_fs(fs)
    {
    }

    void ShowJobStarted(TGenerationJob &job) override
    {
        if (m_button)
            m_button->setText(QStringLiteral("Stop!"));
        ApplyFileCount(job, ReadFileCount(m_form.Edit2->text()));
    }

    void ReadDestination(TGenerationJob &job) override
    {
        ApplyDestination(job, ReadFolder(m_form.Edit1->text(), ProgramFolder(m_fs)));
    }

    void ReadJobOptions(TGenerationJob &job) override
    {
        m_form.ListView1->Clear();

        TJobOptionInputs inputs;
        inputs.bNullChecked = m_form.RadioButton9->isChecked();
        inputs.bLetterChecked = m_form.RadioButton4->isChecked();
        inputs.sLetterText = m_form.Edit8->text();
        inputs.bGrowingChecked = m_form.RadioButton2->isChecked();
        inputs.bRandomChecked = m_form.RadioButton8->isChecked();
        inputs.sSizeText = m_form.Edit3->text();
        inputs.iSizeUnit = m_form.ComboBox1->currentIndex();
        inputs.sStartText = m_form.Edit4->text();
        inputs.sStepText = m_form.Edit5->text();
        inputs.iGrowingUnit = m_form.ComboBox2->currentIndex();
        inputs.sLowText = m_form.Edit6->text();
        inputs.sHighText = m_form.Edit7->text();
        inputs.iRandomUnit = m_form.ComboBox3->currentIndex();
        inputs.sTemplateText = m_form.Edit9->text();
        inputs.bSizeAppendedChecked = m_form.RadioButton6->isChecked();
        inputs.bRandomStringChecked = m_form.RadioButton7->isChecked();

        // A blank letter puts "A" back into its input before the options are taken.
        const QString letter = ShownLetterText(inputs);
        if (m_form.Edit8->text() != letter)
            m_form.Edit8->setText(letter);
        ApplyJobOptions(job, ReadJobOptionInputs(inputs), m_fs);
    }

    void AddFileRow(TGenerationJob &job) override
    {
        TProgressList *list = m_form.ListView1;
        job.aListItem = list->InsertRowAtTop(job.sCurrentFileName);
        list->AppendSubItem(job.aListItem, FormatFileSize(job.iFileSizeToWrite));
        list->AppendSubItem(job.aListItem, QStringLiteral("Generating ..."));
    }

    void ReportDiskFull(TGenerationJob &, const QString &sMessage) override
    {
        ShowWarningBox(&m_form, sMessage);
    }

    void SetFileRowStatus(TGenerationJob &job) override
    {
        if (job.aListItem != kNoRow)
            m_form.ListView1->SetSubItem(job.aListItem, 1, job.sTmp);
    }

    void ReportNoDrive(TGenerationJob &, const QString &sMessage) override
    {
        ShowWarningBox(&m_form, sMessage);
    }

    void ShowJobEnded(TGenerationJob &) override
    {
        if (m_button)
            m_button->setText(QStringLiteral("Start!"));
    }

    void ReportJobFailed(TGenerationJob &, const QString &sMessage) override
    {
        ShowWarningBox(&m_form, sMessage);
    }

private:
    TForm1 &m_form;
    QPushButton *m_button;
    TFileSystem &m_fs;
};

void TForm1::Button2Click(QObject *Sender)
{
    // Whatever the job has handed over runs first, and so does a click that was already waiting;
    // the decision rests on the flags as they are afterwards.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    if (aJobFlags->bGeneratingFiles) {
        aJobFlags->bCanContinue = false;
        if (aWorkerTask)
            aWorkerTask->Cancel();
        return;
    }

    // A job that has been started but has not yet set its flags, or has just cleared them, is
    // still this window's job: never a second one.
    if (aWorkerTask && !aWorkerTask->IsFinished())
        return;

    if (!aHandOff)
        aHandOff = std::make_shared<TWindowHandOff>(this);

    auto *button = qobject_cast<QPushButton *>(Sender);
    auto windowSteps = std::make_shared<TForm1JobSteps>(
        *this, button ? button : Button2,
        aJobServices.aFileSystem ? *aJobServices.aFileSystem : SystemFileSystem());
    auto handedOver = std::make_shared<THandOffSteps>(aHandOff, *windowSteps);
    std::shared_ptr<TJobFlags> flags = aJobFlags;
    TJobServices services = aJobServices;

    aWorkerTask = TWorkerTask::Create([windowSteps, handedOver, flags, services] {
        RunGenerationJob(*handedOver, *flags, services);
    });
    aWorkerTask->Start();
}

void TForm1::FormDestroy(QObject *)
{
    // From now on no step of a job reaches this window; a job waiting for one goes on at once.
    if (aHandOff)
        aHandOff->Close();
    if (aWorkerTask) {
        aJobFlags->bCanContinue = false;
        aWorkerTask->Cancel();
    }
}
