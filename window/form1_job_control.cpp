#include "window/form1.h"

void TForm1::Button2Click(QObject *)
{
    // Filled by the job-control work: starts a job or asks the running one to stop.
}

void TForm1::FormDestroy(QObject *)
{
    // Filled by the job-control work: asks a running job to stop when the window goes.
}
