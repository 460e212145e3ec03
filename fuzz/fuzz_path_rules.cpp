// Fuzz target for the path rules: DrivePart, PathDelimiter, WindowsDriveNumber,
// WindowsDriveRoot and IsRefusedFileName, under both the Windows and the POSIX rules.
//
// Input: one mode byte (text decoding), then the path text. The same text is also used as a
// file name and its first character as a drive character.
//
// Invariants checked on every input:
// - DrivePart equals a reference model for each rule set, and is a prefix of the path;
// - WindowsDriveNumber(c) = ((code of c & 0xFF) - 64) mod 256, in 0..255;
// - WindowsDriveRoot(n) is empty for 0, else the character n + 64, ":" and "\";
// - IsRefusedFileName equals a reference model for each rule set (U+0000 is refused everywhere,
//   text that is not whole UTF-16 under the POSIX rules).

#include "engine/paths.h"
#include "fuzz/fuzz_support.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Windows: "X:" when the second character is ':'; for "\\server\share..." the server and the
// share, without the backslash that ends the share (the whole text when none ends it);
// otherwise nothing.
QString ReferenceWindowsDrivePart(const QString &path)
{
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        return path.left(2);
    }
    if (path.size() >= 2 && path.at(0) == QLatin1Char('\\') && path.at(1) == QLatin1Char('\\')) {
        int backslashesAfterServerStart = 0;
        for (qsizetype i = 2; i < path.size(); ++i) {
            if (path.at(i) == QLatin1Char('\\')) {
                ++backslashesAfterServerStart;
                if (backslashesAfterServerStart == 2) { // this one ends the share
                    return path.left(i);
                }
            }
        }
        return path;
    }
    return QString();
}

QString ReferencePosixDrivePart(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
}

bool ReferenceRefused(const QString &name, TPathRules rules)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return true;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c.unicode() == 0) {
            return true;
        }
        if (rules == TPathRules::Windows && c == QLatin1Char('\\')) {
            return true;
        }
        // Under the POSIX rules the name must be whole UTF-16: every high surrogate followed by a
        // low one, and no low one on its own.
        if (rules == TPathRules::Posix && c.isHighSurrogate()) {
            if (i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate()) {
                return true;
            }
            ++i;
        } else if (rules == TPathRules::Posix && c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

const char *RulesName(TPathRules rules)
{
    return rules == TPathRules::Windows ? "Windows" : "POSIX";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QString path = fuzz::DecodeText(data + 1, size - 1, fuzz::EncodingFromByte(data[0]));
    const auto input = [&] { return "path " + fuzz::Escaped(path); };

    for (const TPathRules rules : {TPathRules::Windows, TPathRules::Posix}) {
        const QString drive = DrivePart(path, rules);
        const QString expected = rules == TPathRules::Windows ? ReferenceWindowsDrivePart(path)
                                                              : ReferencePosixDrivePart(path);
        fuzz::ExpectEqualText(rules == TPathRules::Windows
                                  ? "DrivePart (Windows) equals the reference"
                                  : "DrivePart (POSIX) equals the reference",
                              input, expected, drive);
        if (!path.startsWith(drive)) {
            fuzz::Fail("DrivePart is a prefix of the path", input());
        }
        if (IsRefusedFileName(path, rules) != ReferenceRefused(path, rules)) {
            fuzz::Fail("IsRefusedFileName equals the reference",
                       input() + "\nrules " + RulesName(rules) + ", expected " +
                           (ReferenceRefused(path, rules) ? "refused" : "accepted"));
        }
    }
    if (PathDelimiter(TPathRules::Windows) != QLatin1Char('\\') ||
        PathDelimiter(TPathRules::Posix) != QLatin1Char('/')) {
        fuzz::Fail("PathDelimiter", "\\ for Windows, / for POSIX");
    }
#if defined(Q_OS_WIN)
    const TPathRules native = TPathRules::Windows;
#else
    const TPathRules native = TPathRules::Posix;
#endif
    if (NativePathRules() != native || DrivePart(path) != DrivePart(path, native) ||
        IsRefusedFileName(path) != IsRefusedFileName(path, native)) {
        fuzz::Fail("the default rules are the platform's", input());
    }

    // Every first character of a path can become a drive character.
    const QChar driveCharacter = path.isEmpty() ? QChar(u'@') : path.at(0);
    const int expectedNumber = (static_cast<int>(driveCharacter.unicode() & 0xFF) - 64 + 256) % 256;
    const int number = WindowsDriveNumber(driveCharacter);
    if (number != expectedNumber) {
        fuzz::Fail("WindowsDriveNumber", "character " + fuzz::Escaped(QString(driveCharacter)) +
                                             ": expected " + std::to_string(expectedNumber) +
                                             ", got " + std::to_string(number));
    }
    QString expectedRoot;
    if (number != 0) {
        expectedRoot = QString(QChar(static_cast<char16_t>(number + 64))) + QStringLiteral(":\\");
    }
    fuzz::ExpectEqualText(
        "WindowsDriveRoot", [&] { return "drive number " + std::to_string(number); }, expectedRoot,
        WindowsDriveRoot(number));
    return 0;
}
