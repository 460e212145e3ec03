#pragma once

// Options as GNU tools take them (getopt_long): a long option may be shortened to any prefix
// that names one option only, "--long=VALUE" may be shortened the same way, and short options
// may be run together. What was typed is read against a command's options before the parser
// sees it, so that every spelling the parser gets is whole and every one it could not take is
// refused with the words getopt_long uses.

#include <QChar>
#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

// How one option is spelt.
struct TOptionSpelling
{
    QChar cShort; // null when there is none
    QString sLong;
    bool bTakesValue = false;
};

// The spellings of a parser's option: its one-letter names and its long ones.
std::vector<TOptionSpelling> SpellingsOf(const QCommandLineOption &option);

// The arguments with every long option spelt whole, or the line (without the program's name)
// that refuses the first one that names no option or more than one, lacks its value or has one
// it does not take.
struct TSpelledArguments
{
    QStringList aArguments;
    std::optional<QString> sRefusal;
};

// Reads arguments (arguments[0] is the program) against options: options end at "--"; "-" and
// any argument not led by '-' are operands; a value that follows its option is never read as
// an option.
TSpelledArguments SpellOutOptions(const QStringList &arguments,
                                  std::span<const TOptionSpelling> options);

// The long option whose name sTyped is a slip of: the closest by edit distance, when it is close
// (two edits at most, and fewer than half the name); nullopt when none is.
std::optional<QString> ClosestLongOption(const QString &sTyped,
                                         std::span<const TOptionSpelling> options);

// The edits (an inserted, removed or replaced letter, or two neighbours swapped) that make a
// into b.
int EditDistance(QStringView a, QStringView b);
