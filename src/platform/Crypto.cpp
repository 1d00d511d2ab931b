/*
 * Draws random bytes from OpenSSL, keeps symmetric keys that wipe themselves, and encrypts with
 * AES-256-GCM. A sealed box is the nonce, the ciphertext and the tag, in that order. AesGcm sets
 * up one context for each direction when it is made; sealing runs beginSeal(), sealMore() and
 * endSeal() in that order on the sealing context, while open() handles a whole box on the other.
 * Since calls share these contexts, one object can work on only one box per direction at a time.
 * Failures come back as false or nullopt.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform {

bool secureRandom(unsigned char* out, std::size_t n)
{
    while (n > 0) {
        // RAND_bytes takes an int length, so larger requests are filled in several steps. On
        // failure the earlier steps may already have written to the buffer.
        const int step = n > INT_MAX ? INT_MAX : static_cast<int>(n);
        if (RAND_bytes(out, step) != 1)
            return false;
        out += step;
        n -= std::size_t(step);
    }
    return true;
}

SymmetricKey::SymmetricKey(const std::array<unsigned char, kSize>& bytes) : bytes_(bytes) {}

SymmetricKey::SymmetricKey(const SymmetricKey& other) : bytes_(other.bytes_) {}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other)
{
    if (this != &other)
        bytes_ = other.bytes_;
    return *this;
}

SymmetricKey::~SymmetricKey()
{
    // Unlike a plain memset, this is not dropped by the optimizer although the bytes are never
    // read again. Each copy of a key wipes its own bytes.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

std::optional<SymmetricKey> SymmetricKey::random(const RandomSource& source)
{
    SymmetricKey key;
    // When the source fails, whatever it wrote is wiped as `key` goes out of scope.
    if (!source(key.bytes_.data(), key.bytes_.size()))
        return std::nullopt;
    return key;
}

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    // Takes the same time wherever the keys differ, so timing does not tell how many bytes match.
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
}

namespace {

EVP_CIPHER_CTX* makeContext(const SymmetricKey& key, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    // The key schedule is set up once; each box only sets its nonce.
    const int ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // The nonce length can be set only after the cipher is chosen. A null result is not reported
    // by the constructor; the sealing and opening calls test for it.
    if (ok != 1 || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(AesGcm::kNonce), nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// EVP takes int lengths; boxes larger than that are refused rather than cut.
bool fitsInt(std::size_t n)
{
    return n <= std::size_t(INT_MAX);
}

} // namespace

AesGcm::AesGcm(const SymmetricKey& key, RandomSource nonces)
    : sealCtx_(makeContext(key, true)), openCtx_(makeContext(key, false)), nonces_(std::move(nonces))
{
}

AesGcm::~AesGcm()
{
    // Freeing a context cleanses its key schedule.
    EVP_CIPHER_CTX_free(sealCtx_);
    EVP_CIPHER_CTX_free(openCtx_);
}

bool AesGcm::seal(const unsigned char* plain, std::size_t n, unsigned char* box)
{
    // The whole box is measured, not just the text, because open() applies the same bound to the
    // box.
    if (!fitsInt(n + kOverhead))
        return false;
    unsigned char* cipher = box + kNonce;
    return beginSeal(box) && sealMore(plain, n, cipher) && endSeal(cipher + n);
}

bool AesGcm::beginSeal(unsigned char* nonce)
{
    // A new nonce is drawn for every box: GCM loses its protection when one repeats under the same
    // key.
    if (!sealCtx_ || !nonces_ || !nonces_(nonce, kNonce))
        return false;
    // The null cipher and key keep those set in makeContext(); only the nonce is replaced, and any
    // box begun before is abandoned.
    return EVP_CipherInit_ex(sealCtx_, nullptr, nullptr, nullptr, nonce, 1) == 1;
}

bool AesGcm::sealMore(const unsigned char* plain, std::size_t n, unsigned char* cipher)
{
    if (!sealCtx_ || !fitsInt(n))
        return false;
    int written = 0;
    // GCM ciphertext is as long as its plaintext, so successive pieces can be written end to end.
    // An empty piece succeeds without touching the context.
    return n == 0 || EVP_CipherUpdate(sealCtx_, cipher, &written, plain, int(n)) == 1;
}

bool AesGcm::endSeal(unsigned char* tag)
{
    if (!sealCtx_)
        return false;
    // GCM has no padding: the final step only completes the tag and writes no ciphertext.
    unsigned char none[16];
    int last = 0;
    if (EVP_CipherFinal_ex(sealCtx_, none, &last) != 1)
        return false;
    // The tag exists only once the final step has run.
    return EVP_CIPHER_CTX_ctrl(sealCtx_, EVP_CTRL_GCM_GET_TAG, int(kTag), tag) == 1;
}

bool AesGcm::open(const unsigned char* box, std::size_t length, unsigned char* plain)
{
    // The shortest valid box is the overhead alone, which holds an empty text.
    if (!openCtx_ || length < kOverhead || !fitsInt(length))
        return false;
    const std::size_t n = length - kOverhead;
    const unsigned char* nonce = box;
    const unsigned char* cipher = box + kNonce;
    unsigned char tag[kTag];
    std::copy(cipher + n, cipher + n + kTag, tag);
    if (EVP_CipherInit_ex(openCtx_, nullptr, nullptr, nullptr, nonce, 0) != 1)
        return false;
    int written = 0;
    if (n > 0 && EVP_CipherUpdate(openCtx_, plain, &written, cipher, int(n)) != 1)
        return false;
    // The expected tag has to be in place before the final step, which compares it.
    if (EVP_CIPHER_CTX_ctrl(openCtx_, EVP_CTRL_GCM_SET_TAG, int(kTag), tag) != 1)
        return false;
    int last = 0;
    // Only this result vouches for the text. `plain` has been written by now even when the tag
    // does not match, so a caller must discard it on false.
    return EVP_CipherFinal_ex(openCtx_, plain + written, &last) == 1;
}

std::optional<QByteArray> AesGcm::seal(const QByteArray& plain)
{
    QByteArray box(plain.size() + qsizetype(kOverhead), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    if (!seal(reinterpret_cast<const unsigned char*>(plain.constData()), std::size_t(plain.size()), out))
        return std::nullopt;
    return box;
}

std::optional<QByteArray> AesGcm::open(const QByteArray& box)
{
    // Checked before the subtraction below, which would otherwise give a negative size.
    if (box.size() < qsizetype(kOverhead))
        return std::nullopt;
    QByteArray plain(box.size() - qsizetype(kOverhead), Qt::Uninitialized);
    if (!open(reinterpret_cast<const unsigned char*>(box.constData()), std::size_t(box.size()),
              reinterpret_cast<unsigned char*>(plain.data())))
        return std::nullopt;
    return plain;
}

} // namespace platform
