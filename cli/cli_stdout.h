#pragma once

struct TCliOptions;

// A run with --stdout: the bytes of the job's one file, as it would hold them on disk, written
// to standard output. A terminal is refused (2). A reader that goes away ends the program as
// SIGPIPE ends it, or, when SIGPIPE was ignored by whoever started it, with "write error: Broken
// pipe" and 1, as cat and head do; any other failed write is 1 with its reason; a stop signal
// 130.
int WriteFileToStdout(const TCliOptions &options);
