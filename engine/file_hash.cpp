/*
 * Hashes bytes with SHA-256 or XXH3's 128-bit form, and writes and reads manifest lines that pair
 * a hash with a file name. TStreamHash passes its bytes to a TState, which holds the chosen
 * library's context and reaches OpenSSL through the function table from Crypto. Begin must succeed
 * before bytes are added, so the constructor calls it, and FinishHex calls it again to leave the
 * object ready for the next hash. Failures of either library are thrown as std::runtime_error,
 * while a malformed manifest line just gives no entry.
 */
#include "engine/file_hash.h"

#include <QLibrary>
#include <openssl/evp.h>
#include <stdexcept>
#include <xxhash.h>
#ifdef PLENWICK_XXH_DISPATCH
// The library's copies for the widest vectors the processor has, chosen when first called.
#include <xxh_x86dispatch.h>
#endif

namespace {

// SHA-256 is OpenSSL's, from libcrypto loaded the first time a SHA-256 hash starts: a run that
// asks for none does not load it (on the order of milliseconds of every start).
struct TCrypto
{
    // The types are taken from OpenSSL's header by decltype, which names the functions without
    // calling them, so the program needs no link to libcrypto for them.
    decltype(&EVP_MD_CTX_new) aNew = nullptr;
    decltype(&EVP_MD_CTX_free) aFree = nullptr;
    decltype(&EVP_sha256) aSha256 = nullptr;
    decltype(&EVP_DigestInit_ex) aInit = nullptr;
    decltype(&EVP_DigestUpdate) aUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) aFinal = nullptr;
    QString sError; // why the library is not there, when the functions are null
};

template <typename TFunction>
void Resolve(QLibrary &library, TFunction &function, const char *sName)
{
    // Null when the library or the name is not found; Crypto checks for that once all are
    // resolved.
    function = reinterpret_cast<TFunction>(library.resolve(sName));
}

const TCrypto &Crypto()
{
    // A static local is set up once, even when several threads come first together. A failed load
    // is remembered too and not tried again.
    static const TCrypto crypto = [] {
        TCrypto loaded;
        // Found as the system finds the libraries a program links; the library stays loaded.
#if defined(Q_OS_WIN) && QT_POINTER_SIZE == 8
        QLibrary library(QStringLiteral("libcrypto-3-x64"));
#elif defined(Q_OS_WIN)
        QLibrary library(QStringLiteral("libcrypto-3"));
#else
        // Asks for the major version of the headers built against, so that the functions match
        // their declared types.
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
#endif
        Resolve(library, loaded.aNew, "EVP_MD_CTX_new");
        Resolve(library, loaded.aFree, "EVP_MD_CTX_free");
        Resolve(library, loaded.aSha256, "EVP_sha256");
        Resolve(library, loaded.aInit, "EVP_DigestInit_ex");
        Resolve(library, loaded.aUpdate, "EVP_DigestUpdate");
        Resolve(library, loaded.aFinal, "EVP_DigestFinal_ex");
        // One missing function empties the whole table, so Begin can test aNew alone to know that
        // all six are there.
        if (!loaded.aNew || !loaded.aFree || !loaded.aSha256 || !loaded.aInit || !loaded.aUpdate ||
            !loaded.aFinal)
            loaded = TCrypto{.sError = library.errorString()};
        return loaded;
    }();
    return crypto;
}

} // namespace

// One of the two libraries' states; the other stays empty.
struct TStreamHash::TState
{
    explicit TState(THashKind hashKind) : iKind(hashKind) {}
    ~TState()
    {
        // aSha is set only after the library was loaded, so aFree is not null here. XXH3_freeState
        // takes a null state.
        if (aSha != nullptr)
            Crypto().aFree(aSha);
        XXH3_freeState(aXxh);
    }
    // The raw pointers are owned, so a copy would free them twice.
    TState(const TState &) = delete;
    TState &operator=(const TState &) = delete;

    // Starts the hash again, empty.
    void Begin()
    {
        bool ok = false;
        if (iKind == THashKind::Sha256) {
            const TCrypto &crypto = Crypto();
            if (crypto.aNew == nullptr)
                throw std::runtime_error("The SHA-256 library could not be loaded: " +
                                         crypto.sError.toStdString());
            // The context is made at the first start and reset at later ones, which saves an
            // allocation for each further hash.
            if (aSha == nullptr)
                aSha = crypto.aNew();
            ok = aSha != nullptr && crypto.aInit(aSha, crypto.aSha256(), nullptr) == 1;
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
    for (const THashKind kind : kHashKinds)
        if (sName.compare(HashKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

TStreamHash::TStreamHash(THashKind kind) : aState(std::make_unique<TState>(kind))
{
    // Throws when the library or its context is not to be had, so a TStreamHash that exists can
    // take bytes at once.
    aState->Begin();
}

// Defaulted here and not in the header, as unique_ptr needs the whole of TState to delete it.
TStreamHash::~TStreamHash() = default;

void TStreamHash::Add(const char *data, qint64 length)
{
    // Nothing to add; a negative length would also become a huge size_t below.
    if (length <= 0)
        return;
    bool ok = false;
    if (aState->iKind == THashKind::Sha256)
        ok = Crypto().aUpdate(aState->aSha, data, size_t(length)) == 1;
    else
        ok = XXH3_128bits_update(aState->aXxh, data, size_t(length)) == XXH_OK;
    if (!ok)
        throw std::runtime_error("The hash could not take the bytes");
}

QByteArray TStreamHash::FinishHex()
{
    QByteArray digest;
    if (aState->iKind == THashKind::Sha256) {
        // Room for the largest digest OpenSSL makes; SHA-256 fills 32 bytes and sets length to
        // that.
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (Crypto().aFinal(aState->aSha, bytes, &length) != 1)
            throw std::runtime_error("The hash could not be finished");
        digest = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length));
    } else {
        // The canonical form is big-endian, as xxhsum prints it.
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(aState->aXxh));
        digest = QByteArray(reinterpret_cast<const char *>(canonical.digest),
                            qsizetype(sizeof canonical.digest));
    }
    // A finished SHA-256 context takes no more bytes until it is started again. The digest has
    // been copied out by now.
    aState->Begin();
    // Lower-case hex, 64 digits for SHA-256 and 32 for XXH128: the lengths ParseManifestLine tells
    // the kinds apart by.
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
    // Just these three characters call for the escaped form; a raw line break would split the
    // entry in two. The line is returned without an end of its own.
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
    // The leading backslash marks the name as escaped: a name of a, line feed, b is written as
    // a\nb on one line.
    return '\\' + hex + "  " + escaped;
}

std::optional<TManifestEntry> ParseManifestLine(const QByteArray &line)
{
    QByteArray rest = line;
    // A raw carriage return at the end belongs to a CRLF line end, since ManifestLine escapes
    // those within names.
    if (rest.endsWith('\r'))
        rest.chop(1);
    const bool bEscaped = rest.startsWith('\\');
    if (bEscaped)
        rest.remove(0, 1);

    const qsizetype space = rest.indexOf(' ');
    // The hash must not be empty, and the mode character must exist before it is read: "ab " has
    // its space at 2 and a size of 3, so it is refused.
    if (space <= 0 || space + 2 > rest.size())
        return std::nullopt;
    // "  name" in text mode, " *name" in binary mode.
    const char mode = rest.at(space + 1);
    if (mode != ' ' && mode != '*')
        return std::nullopt;

    TManifestEntry entry;
    // Lower case, so that it compares equal to what FinishHex gives.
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

    // Everything after the mode character is the name, further spaces included.
    const QByteArray name = rest.mid(space + 2);
    if (name.isEmpty())
        return std::nullopt;
    // Without the leading backslash, backslashes in the name stand for themselves.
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
        // Steps on to the character after the backslash; a backslash at the very end has none, and
        // the line is refused.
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
            // An unknown escape refuses the whole line, as the name it means cannot be told.
            return std::nullopt;
        }
    }
    // Decoded only after unescaping. Working on bytes is sound, since no byte of a multi-byte
    // UTF-8 character equals a backslash.
    entry.sName = QString::fromUtf8(unescaped);
    return entry;
}
