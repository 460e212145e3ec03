#pragma once

#include <QFont>

class QWidget;
class TForm1;
class TProgressList;

// Creates every control of the main window from the layout table, with its name, position, size,
// tab order, text and state, and points the window's control members at them. No handler is
// bound yet, so nothing the layout sets runs one.
void BuildForm1Layout(TForm1 &form);

// "Tahoma" at 11 pixels, or the platform's default sans-serif font at 11 pixels without Tahoma.
QFont Form1WindowFont();

// The list of generated files in the window.
TProgressList *CreateFileList(QWidget *parent);
