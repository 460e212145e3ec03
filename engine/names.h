#pragma once

#include <QString>
#include <QtGlobal>

// The alphabet random name parts and random content letters are drawn from.
inline constexpr char kRandomLetterAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Whether c is one of a-z or A-Z.
bool IsAsciiLetter(QChar c);

// Removes every character with a code of 32 or less from both ends.
QString TrimText(const QString &text);

// Trims the template, then fills its one text placeholder (%s and its variants) with part.
// Never fails: directives the single part cannot satisfy are copied as they stand.
QString FillNameTemplate(const QString &sTemplate, const QString &part);

class TRandomSource;

// FillNameTemplate with the plain decimal digits of number (number >= 0), led by zeros up to
// iWidth digits (0: no zeros).
QString OrdinalFileName(const QString &sTemplate, qint32 number, int iWidth = 0);

// count letters (count >= 1), each drawn uniformly from kRandomLetterAlphabet through the shared
// random source, or through the given one.
QString RandomLetters(int count);
QString RandomLetters(int count, TRandomSource &random);

// One random letter, drawn as RandomLetters draws each of its letters.
QChar RandomLetter();
QChar RandomLetter(TRandomSource &random);

class TXoshiro256;

// The same draws from one file's own stream.
QString RandomLetters(int count, TXoshiro256 &random);
QChar RandomLetter(TXoshiro256 &random);
