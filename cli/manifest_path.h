#pragma once

#include <QString>

struct TCliOptions;
class TRandomSource;

// Why the job's --manifest cannot be written where it is asked for, or an empty text when it
// can: a path that is not a new name or a regular file, the target folder or one above it, one
// of the job's own files or a name inside a folder the job makes (paths resolved as the job
// resolves them), or an XXH128 manifest of a file whose name would be escaped, which xxhsum
// does not read. Looks at the job's files as a run drawing from random makes them; touches
// nothing.
QString ManifestRefusal(const TCliOptions &options, const TRandomSource &random);
