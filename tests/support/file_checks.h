#pragma once

// Looking at what a test left on disk and in a program's output: the entries of a folder, a
// file's bytes, output lines and JSON lines, and the system's texts for errno values.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The files directly in a folder, sorted by name.
QStringList FileNames(const QString &folder);

// Every entry below a folder, with its relative path, sorted.
QStringList EntriesBelow(const QString &folder);

// A whole file's bytes; "<cannot read PATH>" when it cannot be read, so that no expected content
// matches.
QByteArray FileBytes(const QString &path);

// Makes (or replaces) the file at path with data; false when it cannot.
bool WriteFile(const QString &path, const QByteArray &data);

// Makes the file name below folder with data, and the folders on its way, each from the
// descriptor of the one before: so however long the whole path is. False when it cannot.
bool WriteFileBelow(const QString &folder, const QString &name, const QByteArray &data);

// Whether every byte of data is value.
bool AllBytesAre(const QByteArray &data, char value);

// Whether data is consecutive runs of run bytes (the last one may be shorter), each one letter
// of a-z or A-Z repeated.
bool IsLetterRuns(const QByteArray &data, qint64 run);

// The lines of a text, without the empty one after the last newline.
QStringList TextLines(const QByteArray &text);

// The lines of a manifest that name files: its first line, which names the job that made them,
// and any other comment left out.
QStringList ManifestEntries(const QByteArray &manifest);

// A program's output read as JSON lines; a line that is not a JSON object fails the test.
QList<QJsonObject> JsonLines(const QByteArray &out);

// The system's text for an errno value ("No space left on device").
QString ErrnoText(int error);

// Whether the file system holding folder has more than iBytes available.
bool RoomFor(const QString &folder, qint64 iBytes);

// Entries that are not regular files or folders, made where a test needs one.
enum class TSpecialNode
{
    Fifo,
    Socket,
    Device, // a character device with /dev/null's numbers: root only
    Link    // a symbolic link to sTarget
};

// Makes a node of that kind at path; false when the system refuses (a device needs root).
bool MakeSpecialNode(TSpecialNode kind, const QString &path, const QString &sTarget = QString());

// Every entry below a folder by relative path, with its kind and a regular file's bytes or a
// link's target: what a test compares before and after a run that must touch nothing.
QMap<QString, QByteArray> FolderSnapshot(const QString &folder);
