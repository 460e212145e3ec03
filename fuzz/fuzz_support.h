#pragma once

// Small helpers shared by the fuzz targets: turning fuzz bytes into texts, and stopping the run
// with a readable report when the code under test and its reference model disagree.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// How the bytes of a text are read.
enum class TTextEncoding
{
    Utf8,
    Utf16,
    Latin1
};

inline TTextEncoding EncodingFromByte(std::uint8_t mode)
{
    switch (mode % 3) {
    case 0:
        return TTextEncoding::Utf8;
    case 1:
        return TTextEncoding::Utf16;
    default:
        return TTextEncoding::Latin1;
    }
}

// UTF-16 is read as little-endian code units, lone surrogates included; an odd last byte is
// dropped. UTF-8 goes through Qt's decoder, which replaces broken sequences.
inline QString DecodeText(const std::uint8_t *data, std::size_t size, TTextEncoding encoding)
{
    const char *chars = reinterpret_cast<const char *>(data);
    switch (encoding) {
    case TTextEncoding::Utf8:
        return QString::fromUtf8(chars, static_cast<qsizetype>(size));
    case TTextEncoding::Latin1:
        return QString::fromLatin1(chars, static_cast<qsizetype>(size));
    case TTextEncoding::Utf16: {
        QString text;
        text.reserve(static_cast<qsizetype>(size / 2));
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            text.append(QChar(unit));
        }
        return text;
    }
    }
    return QString();
}

// A text shown with every code unit outside printable ASCII escaped, so that a report of a
// mismatch can be copied into a test.
inline std::string Escaped(const QString &text)
{
    std::string out = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(u));
            out += buffer;
        }
    }
    out += "\"";
    out += " (length " + std::to_string(text.size()) + ")";
    return out;
}

// Reports a broken invariant and aborts, which libFuzzer records as a crash with its input.
[[noreturn]] inline void Fail(const char *what, const std::string &details)
{
    std::fprintf(stderr, "\n==== fuzz invariant broken: %s\n%s\n", what, details.c_str());
    std::fflush(stderr);
    std::abort();
}

// describe() gives the input in words; it is called only when the texts differ.
template <typename TDescribe>
void ExpectEqualText(const char *what, const TDescribe &describe, const QString &expected,
                     const QString &actual)
{
    if (expected != actual) {
        Fail(what, "input:    " + std::string(describe()) + "\nexpected: " + Escaped(expected) +
                       "\nactual:   " + Escaped(actual));
    }
}

} // namespace fuzz
