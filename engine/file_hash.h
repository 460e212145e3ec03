#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <optional>

// The hashes a manifest can carry: SHA-256 (as sha256sum) and XXH3's 128-bit hash (as
// xxhsum -H2).
enum class THashKind
{
    Sha256,
    Xxh128
};

// Every kind, in the order the help names them.
inline constexpr THashKind kHashKinds[] = {THashKind::Sha256, THashKind::Xxh128};

// The hash's name on the command line and in JSON ("sha256", "xxh128").
QString HashKindName(THashKind kind);
std::optional<THashKind> HashKindFromName(QStringView sName);

// Bytes streamed into one hash, in pieces of any length.
class TStreamHash
{
public:
    explicit TStreamHash(THashKind kind);
    ~TStreamHash();
    TStreamHash(const TStreamHash &) = delete;
    TStreamHash &operator=(const TStreamHash &) = delete;

    void Add(const char *data, qint64 length);

    // The digest of everything added since the start, in lower-case hex as the tools print it;
    // the hash then starts again, empty.
    QByteArray FinishHex();

private:
    struct TState;
    std::unique_ptr<TState> aState;
};

// The digest of one whole buffer, in lower-case hex.
QByteArray HashHex(THashKind kind, const QByteArray &bytes);

// One line of a manifest (without its line break) as sha256sum and xxhsum -H2 write it:
// "<hex>  <name>". A name holding a backslash or a line break is written the way sha256sum
// writes it: the line starts with a backslash, and they appear as "\\" and "\n".
QByteArray ManifestLine(const QByteArray &hex, const QString &sName);

// What a manifest line says: the hash (told by the digest's length), its digest and the name.
struct TManifestEntry
{
    THashKind iKind = THashKind::Sha256;
    QByteArray aHex;
    QString sName;

    friend bool operator==(const TManifestEntry &, const TManifestEntry &) = default;
};

// Reads one manifest line as sha256sum -c and xxhsum -c do (text or binary mode, escaped
// names); nullopt for a line that is not one.
std::optional<TManifestEntry> ParseManifestLine(const QByteArray &line);
