/*
 * Seals patterned data into frames, opens the bytes again, and damages, cuts or splits them to pin
 * down what the opener accepts. A frame is a 4-byte big-endian length, a 12-byte nonce, the
 * ciphertext and a 16-byte tag. The length counts everything after itself, so it is the data size
 * plus 28 and the whole frame is 32 bytes longer than its data. Whole bodies go through
 * lan::openBody; where the feeding itself matters, a lan::FrameOpener is fed by hand and then
 * finished.
 */
#include "lan/SealedStream.h"
#include "lan/LanTestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

using platform::AesGcm;
using platform::SymmetricKey;

namespace {

// Seed 1 gives the key bytes 1, 2 and so on up to 32, so another seed is another key.
SymmetricKey fixedKey(unsigned char seed)
{
    std::array<unsigned char, 32> raw{};
    for (int i = 0; i < 32; ++i)
        raw[i] = static_cast<unsigned char>(seed + i);
    return SymmetricKey(raw);
}

// A body as the server writes it: the data cut into chunks, each sealed into one frame.
QByteArray sealBody(const QByteArray& data, const SymmetricKey& key, qint64 chunk = LanTransfer::chunk)
{
    AesGcm gcm(key);
    QByteArray body;
    // mid clips the last chunk to what is left; empty data gives an empty body without a frame.
    for (qint64 at = 0; at < data.size(); at += chunk)
        body += *lan::sealFrame(gcm, data.mid(at, chunk));
    return body;
}

} // namespace

TEST(SealedStream, FramesHaveTheLengthNonceCipherTagLayout)
{
    // A published AES-256 GCM test vector (McGrew and Viega's test case 15), wrapped in a frame.
    const QByteArray key =
        QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    std::array<unsigned char, 32> raw{};
    std::copy(key.begin(), key.end(), raw.begin());
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    // The callback replaces the nonce source, which makes the frame repeatable and comparable byte
    // for byte. It can supply at most the 12 bytes of nonce.
    AesGcm gcm(SymmetricKey(raw), [&](unsigned char* out, std::size_t n) {
        std::copy(nonce.begin(), nonce.begin() + qsizetype(n), out);
        return true;
    });
    const QByteArray plain = QByteArray::fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
        "b16aedf5aa0de657ba637b391aafd255");
    const auto frame = lan::sealFrame(gcm, plain);
    ASSERT_TRUE(frame);
    // 0x5c is 92: 12 bytes of nonce, 64 of ciphertext and 16 of tag.
    EXPECT_EQ(frame->toHex(),
              "0000005c"
              "cafebabefacedbaddecaf888"
              "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7"
              "b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"
              "b094dac5d93471bdec1a502270e3cc6c");
    EXPECT_EQ(lan::openBody(*frame, SymmetricKey(raw)), plain);
}

TEST(SealedStream, FrameSizesFollowTheChunks)
{
    const SymmetricKey key = fixedKey(1);
    struct Case {
        qint64 size;
        std::vector<quint32> lengths;
    };
    // One byte over 1 MiB starts a second frame of length 1 + 28 = 29, while exactly 3 MiB ends
    // without an empty fourth frame.
    const std::vector<Case> cases = {
        {5, {33}},
        {1048576, {1048604}},
        {1048577, {1048604, 29}},
        {3 * 1048576, {1048604, 1048604, 1048604}},
    };
    for (const Case& c : cases) {
        const QByteArray data = lantest::pattern(c.size);
        const QByteArray body = sealBody(data, key);
        EXPECT_EQ(body.size(), lan::framedLength(c.size));
        std::vector<quint32> lengths;
        // The step runs after the push, so back() is the frame just read and the 4 skips its
        // length field.
        for (qsizetype at = 0; at < body.size(); at += 4 + lengths.back())
            lengths.push_back(qFromBigEndian<quint32>(body.constData() + at));
        EXPECT_EQ(lengths, c.lengths) << c.size;
        EXPECT_EQ(lan::openBody(body, key), data);
        EXPECT_EQ(lantest::decodeBody(body, key), data);
    }
}

TEST(SealedStream, OpensBodiesFedInAnyPieces)
{
    const SymmetricKey key = fixedKey(2);
    const QByteArray data = lantest::pattern(2 * 1048576 + 777, 7);
    // Frames of any size are accepted, not only whole chunks.
    const QByteArray body = sealBody(data, key, 65536 + 3);
    // Pieces below 4 bytes split the length field itself. A full frame here takes 65539 + 32 =
    // 65571 bytes, so 65575 also carries the next length field, and 10 MiB hands over the whole
    // body at once.
    for (qint64 piece : {1LL, 3LL, 4LL, 5LL, 4096LL, 65575LL, 1048576LL, 10LL * 1048576}) {
        QByteArray out;
        lan::FrameOpener opener(key, body.size(), [&](const char* d, qint64 n) {
            out.append(d, n);
            return true;
        });
        for (qint64 at = 0; at < body.size(); at += piece)
            ASSERT_TRUE(opener.feed(body.mid(at, piece))) << piece;
        EXPECT_TRUE(opener.finish());
        EXPECT_EQ(out, data) << piece;
        EXPECT_EQ(opener.opened(), data.size());
    }
}

TEST(SealedStream, RefusesChangedCutAndForeignBodies)
{
    const SymmetricKey key = fixedKey(3);
    const QByteArray data = lantest::pattern(2 * 1048576 + 10, 3);
    const QByteArray body = sealBody(data, key);
    // Start of the second frame, so second - 16 is the first tag byte of the frame before it.
    const qsizetype second = 4 + 1048604;

    // Any flipped bit of a length, nonce, ciphertext or tag.
    for (qsizetype at : {qsizetype(3), qsizetype(4), qsizetype(15), qsizetype(16), qsizetype(5000),
                         second - 16, second - 1, second + 4, body.size() - 1}) {
        QByteArray changed = body;
        // At offset 3 this turns the length 0x10001c into 0x10001d: the box swallows a byte of the
        // next frame and the tag no longer matches.
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_FALSE(lan::openBody(changed, key)) << at;
    }
    // Cut anywhere inside a frame; stray bytes after the last frame.
    for (qsizetype cut :
         {qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(40), second - 1, second + 2, body.size() - 1})
        EXPECT_FALSE(lan::openBody(body.left(cut), key)) << cut;
    EXPECT_FALSE(lan::openBody(body + "xyz", key));
    // Cut exactly between frames: the leading part of the file.
    EXPECT_EQ(lan::openBody(body.left(second), key), data.left(1048576));
    // Another key fails at the first frame.
    EXPECT_FALSE(lan::openBody(body, fixedKey(4)));
    // A box too short to hold nonce and tag, an empty box, a length beyond the cap.
    EXPECT_FALSE(lan::openBody(QByteArray::fromHex("0000001b") + QByteArray(27, 'x'), key));
    EXPECT_FALSE(lan::openBody(QByteArray::fromHex("00000000"), key));
    lan::FrameOpener opener(key, 0, [](const char*, qint64) { return true; });
    // The length alone must fail, before any of the box arrives. The failure is final, so the
    // well-formed body fed afterwards is refused too.
    EXPECT_FALSE(opener.feed(QByteArray::fromHex("7fffffff")));
    EXPECT_EQ(opener.failure(), lan::FrameOpener::Failure::BadBody);
    EXPECT_FALSE(opener.feed(body));
}

TEST(SealedStream, EmptyBodyOpensToNothingAfterOneReport)
{
    std::vector<std::pair<qint64, qint64>> reports;
    const auto out = lan::openBody({}, fixedKey(5), [&](qint64 d, qint64 t) { reports.push_back({d, t}); });
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isEmpty());
    EXPECT_EQ(reports, (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
}

TEST(SealedStream, ReportsProgressAfterEachLargeFrameAndAtTheEnd)
{
    const SymmetricKey key = fixedKey(6);
    const qint64 mib = 1048576;
    const QByteArray body = sealBody(lantest::pattern(3 * mib), key);
    std::vector<std::pair<qint64, qint64>> reports;
    ASSERT_TRUE(lan::openBody(body, key, [&](qint64 d, qint64 t) { reports.push_back({d, t}); }));
    // Each of the three frames adds 32 bytes. Reports set opened data against the sealed size, so
    // the last one stays 96 below the total.
    const qint64 total = 3 * mib + 96;
    EXPECT_EQ(reports, (std::vector<std::pair<qint64, qint64>>{
                           {mib, total}, {2 * mib, total}, {3 * mib, total}, {3 * mib, total}}));
}

TEST(SealedStream, StopsWhenTheSinkRefuses)
{
    const SymmetricKey key = fixedKey(7);
    const QByteArray body = sealBody(lantest::pattern(100), key);
    lan::FrameOpener opener(key, body.size(), [](const char*, qint64) { return false; });
    EXPECT_FALSE(opener.feed(body));
    EXPECT_EQ(opener.failure(), lan::FrameOpener::Failure::SinkRefused);
    EXPECT_FALSE(opener.finish());
}
