#pragma once

// The tags of the messages between the processes of a spread job, each kind its own, in one place
// so that no two kinds share one.

constexpr int kStopTag = 1;  // a process ended early: stop after the current piece
constexpr int kPullTag = 2;  // the first process asks for the next batch of kept manifest lines
                             // (1) or is done (0)
constexpr int kBatchTag = 3; // a batch of kept manifest lines; an empty one is the last
constexpr int kHelloTag = 4; // the word each pair of processes exchanges before the job
constexpr int kLinesTag = 5; // a batch of lines for standard output; an empty one is the last
