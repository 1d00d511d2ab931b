#pragma once

#include <QByteArray>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// Symmetric encryption on OpenSSL 3: secure random bytes, 256-bit keys that wipe themselves, and
// AES-256-GCM boxes in their combined form (12-byte nonce, ciphertext, 16-byte tag; no additional data).
namespace platform {

// Fills `out` with `n` cryptographically secure random bytes (RAND_bytes). False when the generator
// fails. Any thread.
bool secureRandom(unsigned char* out, std::size_t n);

// Where nonces (and, for whoever wants it, other random bytes) come from: secureRandom in the program;
// tests give fixed bytes for known-answer checks.
using RandomSource = std::function<bool(unsigned char* out, std::size_t n)>;

// 32 secret bytes. Wiped when destroyed or overwritten; compared in constant time. Never print one.
class SymmetricKey {
public:
    static constexpr std::size_t kSize = 32;

    SymmetricKey() = default; // all zero
    explicit SymmetricKey(const std::array<unsigned char, kSize>& bytes);
    SymmetricKey(const SymmetricKey& other);
    SymmetricKey& operator=(const SymmetricKey& other);
    ~SymmetricKey();

    // A new random key; none when the random source fails.
    static std::optional<SymmetricKey> random(const RandomSource& source = secureRandom);

    const unsigned char* data() const { return bytes_.data(); }
    unsigned char* data() { return bytes_.data(); }
    bool operator==(const SymmetricKey& other) const;

private:
    std::array<unsigned char, kSize> bytes_{};
};

// AES-256-GCM under one key. Holds one OpenSSL context for sealing and one for opening, each set up
// with the key once; the key itself is not kept. Not thread-safe: one object per thread or stream.
class AesGcm {
public:
    static constexpr std::size_t kNonce = 12;
    static constexpr std::size_t kTag = 16;
    static constexpr std::size_t kOverhead = kNonce + kTag;

    explicit AesGcm(const SymmetricKey& key, RandomSource nonces = secureRandom);
    ~AesGcm();
    AesGcm(const AesGcm&) = delete;
    AesGcm& operator=(const AesGcm&) = delete;

    // Seals `n` plaintext bytes into `box` (n + 28 bytes: nonce, ciphertext, tag) with a fresh nonce.
    // The plaintext may already sit where the ciphertext goes (plain == box + 12): sealing in place
    // saves a copy. False when the nonce source or the cipher fails.
    bool seal(const unsigned char* plain, std::size_t n, unsigned char* box);
    // The same box sealed in pieces, so that a large box need not be held whole: beginSeal() draws a
    // fresh nonce into `nonce` (12 bytes); sealMore() turns the next `n` plaintext bytes into as many
    // ciphertext bytes (in place allowed); endSeal() writes the 16-byte tag. Nonce, ciphertext and tag
    // in that order are the box that seal() gives for the whole plaintext under that nonce. A new
    // beginSeal() or seal() abandons an unfinished box. False when the nonce source or the cipher fails.
    bool beginSeal(unsigned char* nonce);
    bool sealMore(const unsigned char* plain, std::size_t n, unsigned char* cipher);
    bool endSeal(unsigned char* tag);
    // Opens a combined box of `length` bytes into `plain` (length − 28 bytes; may be box + 12). False
    // when the box is shorter than 28 bytes or does not authenticate under the key; `plain` may then
    // hold garbage that the caller must discard.
    bool open(const unsigned char* box, std::size_t length, unsigned char* plain);

    // Convenience forms on byte arrays.
    std::optional<QByteArray> seal(const QByteArray& plain);
    std::optional<QByteArray> open(const QByteArray& box);

private:
    EVP_CIPHER_CTX* sealCtx_ = nullptr;
    EVP_CIPHER_CTX* openCtx_ = nullptr;
    RandomSource nonces_;
};

} // namespace platform
