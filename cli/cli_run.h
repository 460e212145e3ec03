#pragma once

// The program as a whole, in the phases a run goes through: the command word, the parse, the
// seed, where the output goes, the job's services and manifest, the run and its end.

#include <QStringList>

// The whole program: parses the arguments (arguments[0] is the program), runs the job and
// returns the exit status.
int RunCli(const QStringList &arguments);
