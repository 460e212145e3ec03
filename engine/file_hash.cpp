#include "engine/file_hash.h"

#include <openssl/evp.h>
#include <stdexcept>
#include <xxhash.h>
#ifdef PLENWICK_XXH_DISPATCH
// The library's copies for the widest vectors the processor has, chosen when first called.
#include <xxh_x86dispatch.h>
#endif

// One of the two libraries' states; the other stays empty.
struct TStreamHash::TState
{
    explicit TState(THashKind hashKind) : iKind(hashKind) {}
    ~TState()
    {
        EVP_MD_CTX_free(aSha);
        XXH3_freeState(aXxh);
    }
    TState(const TState &) = delete;
    TState &operator=(const TState &) = delete;

    // Starts the hash again, empty.
    void Begin()
    {
        bool ok = false;
        if (iKind == THashKind::Sha256) {
            if (aSha == nullptr)
                aSha = EVP_MD_CTX_new();
            ok = aSha != nullptr && EVP_DigestInit_ex(aSha, EVP_sha256(), nullptr) == 1;
        } else {
            if (aXxh == nullptr)
                aXxh = XXH3_createState();
            ok = aXxh != nullptr && XXH3_128bits_reset(aXxh) == XXH_OK;
        }
        if (!ok)
            throw std::runtime_error("The hash could not be started");
    }

    THashKind iKind;
    EVP_MD_CTX *aSha = nullptr;
    XXH3_state_t *aXxh = nullptr;
};

QString HashKindName(THashKind kind)
{
    return kind == THashKind::Sha256 ? QStringLiteral("sha256") : QStringLiteral("xxh128");
}

std::optional<THashKind> HashKindFromName(QStringView sName)
{
    for (const THashKind kind : {THashKind::Sha256, THashKind::Xxh128})
        if (sName.compare(HashKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

TStreamHash::TStreamHash(THashKind kind) : aState(std::make_unique<TState>(kind))
{
    aState->Begin();
}

TStreamHash::~TStreamHash() = default;

void TStreamHash::Add(const char *data, qint64 length)
{
    if (length <= 0)
        return;
    bool ok = false;
    if (aState->iKind == THashKind::Sha256)
        ok = EVP_DigestUpdate(aState->aSha, data, size_t(length)) == 1;
    else
        ok = XXH3_128bits_update(aState->aXxh, data, size_t(length)) == XXH_OK;
    if (!ok)
        throw std::runtime_error("The hash could not take the bytes");
}

QByteArray TStreamHash::FinishHex()
{
    QByteArray digest;
    if (aState->iKind == THashKind::Sha256) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(aState->aSha, bytes, &length) != 1)
            throw std::runtime_error("The hash could not be finished");
        digest = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length));
    } else {
        // The canonical form is big-endian, as xxhsum prints it.
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(aState->aXxh));
        digest = QByteArray(reinterpret_cast<const char *>(canonical.digest),
                            qsizetype(sizeof canonical.digest));
    }
    aState->Begin();
    return digest.toHex();
}

QByteArray HashHex(THashKind kind, const QByteArray &bytes)
{
    TStreamHash hash(kind);
    hash.Add(bytes.constData(), bytes.size());
    return hash.FinishHex();
}

QByteArray ManifestLine(const QByteArray &hex, const QString &sName)
{
    const QByteArray name = sName.toUtf8();
    if (!name.contains('\\') && !name.contains('\n') && !name.contains('\r'))
        return hex + "  " + name;
    QByteArray escaped;
    escaped.reserve(name.size() + 8);
    for (const char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return '\\' + hex + "  " + escaped;
}

std::optional<TManifestEntry> ParseManifestLine(const QByteArray &line)
{
    QByteArray rest = line;
    if (rest.endsWith('\r'))
        rest.chop(1);
    const bool bEscaped = rest.startsWith('\\');
    if (bEscaped)
        rest.remove(0, 1);

    const qsizetype space = rest.indexOf(' ');
    if (space <= 0 || space + 2 > rest.size())
        return std::nullopt;
    // "  name" in text mode, " *name" in binary mode.
    const char mode = rest.at(space + 1);
    if (mode != ' ' && mode != '*')
        return std::nullopt;

    TManifestEntry entry;
    entry.aHex = rest.left(space).toLower();
    if (entry.aHex.size() == 64)
        entry.iKind = THashKind::Sha256;
    else if (entry.aHex.size() == 32)
        entry.iKind = THashKind::Xxh128;
    else
        return std::nullopt;
    for (const char c : entry.aHex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;

    const QByteArray name = rest.mid(space + 2);
    if (name.isEmpty())
        return std::nullopt;
    if (!bEscaped) {
        entry.sName = QString::fromUtf8(name);
        return entry;
    }
    QByteArray unescaped;
    unescaped.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) != '\\') {
            unescaped += name.at(i);
            continue;
        }
        if (++i == name.size())
            return std::nullopt;
        switch (name.at(i)) {
        case '\\':
            unescaped += '\\';
            break;
        case 'n':
            unescaped += '\n';
            break;
        case 'r':
            unescaped += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    entry.sName = QString::fromUtf8(unescaped);
    return entry;
}
