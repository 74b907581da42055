// Files chosen or dropped together are taken in natural name order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files/name_order.h"

namespace {

// Each list is in the order it must come out in; the test shuffles it first.
const std::vector<std::vector<std::string>> ORDERS = {
    // Numbers by value, not by their digits.
    {"/s/take-1.wav", "/s/take-2.wav", "/s/take-9.wav", "/s/take-10.wav", "/s/take-100.wav"},
    // Letters in any case side by side; a tie in all but case goes by the bytes.
    {"/s/Alpha.wav", "/s/alpha.wav", "/s/BETA.flac", "/s/beta.wav", "/s/gamma.ogg"},
    // Leading zeros count for nothing but the tie; numbers longer than any machine word.
    {"/s/take-02.wav", "/s/take-2.wav", "/s/take-3.wav", "/s/take-99999999999999999999999.wav",
     "/s/take-100000000000000000000000.wav"},
    // A number inside, at the start, and none at all.
    {"/s/2 birdies.wav", "/s/10 birdies.wav", "/s/a2b.wav", "/s/a10b.wav", "/s/ab.wav"},
    // The name decides, wherever the folder is; the folder breaks a tie.
    {"/z/take-2.wav", "/a/take-10.wav", "/a/take-11.wav", "/b/take-11.wav"},
    // Bytes that are not UTF-8 compare as bytes; a shorter name that starts the other first.
    {"/s/take", "/s/take-1.wav", "/s/take\x80.wav", "/s/take\xFF.wav"},
    // Windows paths, whose folders end with a backslash.
    {"C:\\voices\\take-9.wav", "C:\\voices\\take-10.wav"},
};

TEST(NameOrder, SortsNamesNaturallyWhateverOrderTheyCameIn)
{
    std::mt19937 random(20);
    for (const std::vector<std::string> &expected : ORDERS) {
        for (int round = 0; round < 5; round++) {
            std::vector<std::string> paths = expected;
            std::shuffle(paths.begin(), paths.end(), random);
            sort_by_natural_name(&paths);
            EXPECT_EQ(paths, expected);
        }
        for (size_t i = 0; i + 1 < expected.size(); i++) {
            EXPECT_TRUE(natural_name_before(expected[i], expected[i + 1])) << expected[i];
            EXPECT_FALSE(natural_name_before(expected[i + 1], expected[i])) << expected[i];
        }
    }
}

} // namespace
