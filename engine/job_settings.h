#pragma once

#include "engine/paths.h"

#include <QString>

struct TGenerationJob;
class TFileSystem;

// The raw values of the window's inputs that a job reads when it starts.
struct TJobOptionInputs
{
    // Content choice: "NULL (empty)" checked, else "ASCII value:" checked, else random data.
    bool bNullChecked = true;
    bool bLetterChecked = false;
    QString sLetterText = QStringLiteral("A");

    // Size choice: growing checked, else random checked, else the same size.
    bool bGrowingChecked = false;
    bool bRandomChecked = false;
    QString sSizeText = QStringLiteral("1");
    int iSizeUnit = 2;
    QString sStartText = QStringLiteral("1");
    QString sStepText = QStringLiteral("1");
    int iGrowingUnit = 2;
    QString sLowText = QStringLiteral("1");
    QString sHighText = QStringLiteral("1");
    int iRandomUnit = 2;

    // Naming: size appended checked, else random string checked, else ordinal.
    QString sTemplateText = QStringLiteral("File%s.txt");
    bool bSizeAppendedChecked = false;
    bool bRandomStringChecked = false;
};

// The count text read by the number rule, 0 when it is not a number.
void ApplyFileCount(TGenerationJob &job, const QString &sCountText);

// Target folder, drive part and bCont from the folder text; a blank text means sExecutableFolder.
void ApplyDestination(TGenerationJob &job, const QString &sFolderText,
                      const QString &sExecutableFolder, TPathRules rules = NativePathRules());

// Content, size and naming fields, then creates the target folder with its parents. Returns the
// letter text the letter input must show afterwards ("A" when it was blank).
QString ApplyJobOptions(TGenerationJob &job, const TJobOptionInputs &inputs, TFileSystem &fs);
