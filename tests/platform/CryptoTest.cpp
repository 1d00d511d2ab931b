#include "platform/Crypto.h"

#include <gtest/gtest.h>

using platform::AesGcm;
using platform::SymmetricKey;

namespace {

SymmetricKey keyFromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::array<unsigned char, 32> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return SymmetricKey(raw);
}

platform::RandomSource fixedNonce(const char* hex)
{
    const QByteArray nonce = QByteArray::fromHex(hex);
    return [nonce](unsigned char* out, std::size_t n) {
        if (n != std::size_t(nonce.size()))
            return false;
        std::copy(nonce.begin(), nonce.end(), out);
        return true;
    };
}

} // namespace

// Published AES-256 GCM test vectors (McGrew and Viega's test cases 13 to 15, no additional data).
TEST(Crypto, SealsTheKnownAnswers)
{
    struct Case {
        const char* key;
        const char* nonce;
        const char* plain;
        const char* cipherAndTag;
    };
    const std::vector<Case> cases = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
         "b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
         "c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const Case& c : cases) {
        AesGcm gcm(keyFromHex(c.key), fixedNonce(c.nonce));
        const auto box = gcm.seal(QByteArray::fromHex(c.plain));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->toHex(), QByteArray(c.nonce) + c.cipherAndTag);
        EXPECT_EQ(gcm.open(*box), QByteArray::fromHex(c.plain));

        // The same box sealed in uneven pieces, in place; an abandoned box before it changes nothing.
        const QByteArray plain = QByteArray::fromHex(c.plain);
        QByteArray pieces(plain.size() + 28, '\0');
        auto* out = reinterpret_cast<unsigned char*>(pieces.data());
        ASSERT_TRUE(gcm.beginSeal(out) && gcm.sealMore(out, 0, out));
        std::copy(plain.begin(), plain.end(), pieces.begin() + 12);
        ASSERT_TRUE(gcm.beginSeal(out));
        for (qsizetype at = 0, step = 1; at < plain.size(); at += step, step += 7) {
            const qsizetype n = std::min(step, plain.size() - at);
            ASSERT_TRUE(gcm.sealMore(out + 12 + at, std::size_t(n), out + 12 + at));
        }
        ASSERT_TRUE(gcm.endSeal(out + 12 + plain.size()));
        EXPECT_EQ(pieces.toHex(), QByteArray(c.nonce) + c.cipherAndTag);
    }
}

TEST(Crypto, OpeningRefusesChangedBoxesAndOtherKeys)
{
    const auto key = SymmetricKey::random();
    ASSERT_TRUE(key);
    AesGcm gcm(*key);
    const QByteArray plain = "二十八个字节的外壳包着这段话";
    const auto box = gcm.seal(plain);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->size(), plain.size() + 28);
    for (qsizetype i = 0; i < box->size(); ++i) {
        QByteArray changed = *box;
        changed[i] = char(changed[i] ^ 0x10);
        EXPECT_FALSE(gcm.open(changed)) << "byte " << i;
    }
    EXPECT_FALSE(gcm.open(box->left(27)));
    EXPECT_FALSE(gcm.open(box->chopped(1)));
    AesGcm other(*SymmetricKey::random());
    EXPECT_FALSE(other.open(*box));

    // Sealing in place: the plaintext already sits where the ciphertext goes.
    QByteArray buffer(12 + plain.size() + 16, '\0');
    std::copy(plain.begin(), plain.end(), buffer.begin() + 12);
    auto* data = reinterpret_cast<unsigned char*>(buffer.data());
    ASSERT_TRUE(gcm.seal(data + 12, std::size_t(plain.size()), data));
    EXPECT_EQ(gcm.open(buffer), plain);
}

TEST(Crypto, KeysAreFreshAndAFailingSourceGivesNone)
{
    const auto a = SymmetricKey::random();
    const auto b = SymmetricKey::random();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(*a == *b);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    SymmetricKey copy = *a;
    EXPECT_TRUE(copy == *a);
    EXPECT_FALSE(SymmetricKey::random([](unsigned char*, std::size_t) { return false; }));
    AesGcm gcm(*a, [](unsigned char*, std::size_t) { return false; });
    EXPECT_FALSE(gcm.seal(QByteArray("x")));
}
