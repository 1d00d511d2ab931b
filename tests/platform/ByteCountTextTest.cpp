#include "platform/ByteCountText.h"

#include <gtest/gtest.h>

TEST(ByteCountText, WritesFileSizesInDecimalUnits)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-5, "0 字节"},
        {0, "0 字节"},
        {5, "5 字节"},
        {999, "999 字节"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'048'576, "1 MB"},
        {3'145'728, "3.1 MB"},
        {3'145'824, "3.1 MB"},
        {999'960'000, "1 GB"},
        {1'073'741'824, "1.07 GB"},
        {2'500'000'000, "2.5 GB"},
        {1'234'000'000'000, "1.23 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::fileSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}
