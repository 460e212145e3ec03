#pragma once

#include "engine/generation_job.h"

#include <QChar>
#include <QWidget>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TImage;
class TImageList;
class TLabel;
class TPanel;
class TProgressList;
class TShape;
class TWindowHandOff;
class TWorkerTask;
struct TJobFlags;

// The program's one window. Its controls are created from the layout (form1_layout.cpp) and keep
// the layout's names, which are also their object names.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // Sets Form1 to this window, builds the layout, binds the events, then runs FormCreate.
    explicit TForm1(QWidget *parent = nullptr);
    // The same with the file services and job options given before FormCreate runs.
    explicit TForm1(const TJobServices &services, QWidget *parent = nullptr);
    // Runs FormDestroy, then releases the controls.
    ~TForm1() override;

    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // The controls of the layout, owned by the window.
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    TLabel *Label1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Edit4 = nullptr;
    TLabel *Label3 = nullptr;
    QLineEdit *Edit5 = nullptr;
    TLabel *Label4 = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    TProgressList *ListView1 = nullptr;
    QPushButton *Button2 = nullptr;
    QGroupBox *GroupBox5 = nullptr;
    TShape *Shape1 = nullptr;
    QRadioButton *RadioButton5 = nullptr;
    QRadioButton *RadioButton6 = nullptr;
    TLabel *Label6 = nullptr;
    TLabel *Label7 = nullptr;
    QLineEdit *Edit9 = nullptr;
    TLabel *Label5 = nullptr;
    TPanel *Panel1 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    QLineEdit *Edit8 = nullptr;
    QRadioButton *RadioButton7 = nullptr;
    TLabel *Label8 = nullptr;
    TImageList *ImageList1 = nullptr;
    TLabel *Label9 = nullptr;
    TImageList *ImageList2 = nullptr;
    TPanel *Panel2 = nullptr;
    TImage *Image1 = nullptr;
    TPanel *Panel3 = nullptr;
    TImage *Image2 = nullptr;
    TPanel *Panel4 = nullptr;
    TImage *Image3 = nullptr;
    TPanel *Panel5 = nullptr;
    TImage *Image4 = nullptr;
    TPanel *Panel6 = nullptr;
    TImage *Image5 = nullptr;
    QRadioButton *RadioButton8 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QLineEdit *Edit7 = nullptr;
    QLineEdit *Edit6 = nullptr;
    TLabel *Label2 = nullptr;
    QRadioButton *RadioButton9 = nullptr;

    // The task of the running or the last job; empty until the first job starts.
    std::shared_ptr<TWorkerTask> aWorkerTask;
    // bGeneratingFiles and bCanContinue, shared with a running job, which may outlive the window.
    std::shared_ptr<TJobFlags> aJobFlags;
    // Hands a running job's steps over to this window's thread; closed when the window goes.
    std::shared_ptr<TWindowHandOff> aHandOff;
    // File services and options of the jobs this window starts (tests put fakes here).
    TJobServices aJobServices;

    // Handlers.
    void FormCreate(QObject *Sender);
    void Edit2Change(QObject *Sender);
    void Edit1Change(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Edit8KeyPress(QObject *Sender, QChar &Key);
    void Edit9Change(QObject *Sender);
    void Edit9KeyPress(QObject *Sender, QChar &Key);
    void RadioButton3Click(QObject *Sender);
    void RadioButton4Click(QObject *Sender);
    void Edit2Exit(QObject *Sender);
    void RadioButton5Click(QObject *Sender);
    void FormDestroy(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    // Tab and Shift+Tab: within a group of radio buttons only the checked one takes the focus.
    bool focusNextPrevChild(bool bNext) override;

private:
    void BindEvents();
    void CenterOnScreen();

    bool m_bCentred = false;
};

// The program's main window, set before its FormCreate runs; nullptr when there is none.
extern TForm1 *Form1;

// The integer tag of a control (0 when it has none).
int Tag(const QObject *control);

// Switch one set of size inputs on or off.
void EnableFixedSizeInputs(bool bEnabled);
void EnableGrowingSizeInputs(bool bEnabled);
void EnableRandomSizeInputs(bool bEnabled);
