#pragma once

#include <optional>

struct TCliOptions;

// A run with --fill or --leave-free: the free space of FOLDER's file system asked once, the
// count and sizes that meet the target put into the options, and the plan told on stderr
// (unless --quiet). The exit status when the run ends here: 0 when the target is met already
// (nothing is made), 1 when the file system cannot tell its space, 2 when too many files would
// be needed; nothing when the run goes on.
std::optional<int> PlanFillRun(TCliOptions &options);
