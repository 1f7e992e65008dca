// The health check's foundations: zxcvbn's verdict on passwords whose
// verdict is not borderline, the reasons given, the bound of the estimate;
// SipHash-2-4 against its published vectors; reused passwords found by their
// keyed hashes, and the bound of that.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audit/auditor.h"
#include "audit/plain_words.h"
#include "audit/reuse.h"
#include "audit/siphash.h"
#include "audit/strength.h"

namespace {

struct StrengthCase {
    const char* password;
    bool weak;
    WeakReason reason;
};

// Weak ones far under 40 bits, strong ones far over.
const StrengthCase StrengthCases[] = {
    {"hunter2", true, WeakReason::CommonWords},
    {"password", true, WeakReason::CommonPassword},
    {"Qwer1234", true, WeakReason::CommonPassword},
    {"P@ssw0rd", true, WeakReason::CommonPassword},
    {"abc12345", true, WeakReason::CommonWords},
    {"zhangwei1988", true, WeakReason::WordsAndYear},
    {"Mary1985", true, WeakReason::WordsAndYear},
    {"748159", true, WeakReason::Digits},
    {"19870512", true, WeakReason::Date},
    {"abcdefghijk", true, WeakReason::Sequence},
    {"aaaaaaaaaaaa", true, WeakReason::Repeat},
    {"kf83Bw", true, WeakReason::TooShort},
    {"", true, WeakReason::TooShort},
    {"x7#Kq9!mZ2$vR4", false, WeakReason::None},
    {"9Xk2pLq7vB4nR8sT", false, WeakReason::None},
    {"correcthorsebatterystaple", false, WeakReason::None},
};

TEST(Strength, VerdictAndReasonOfEachPassword) {
    for (const StrengthCase& c : StrengthCases) {
        SCOPED_TRACE(c.password);
        const PasswordStrength strength = EstimateStrength(c.password);
        EXPECT_EQ(strength.weak, c.weak) << strength.bits << " bits";
        EXPECT_EQ(strength.weak, strength.bits < WeakBitsLimit);
        EXPECT_EQ(strength.reason, c.reason) << static_cast<int>(strength.reason);
    }
}

// Only the first StrengthBytes bytes count: a long random password stays
// strong whatever follows, a long repeat stays weak; a cut never splits a
// character, and a NUL byte ends what zxcvbn sees.
TEST(Strength, LongPasswordsAreEstimatedByTheirFirstBytes) {
    const std::string random = "9Xk2pLq7vB4nR8sT";
    std::string longRandom;
    while (longRandom.size() < 100000) longRandom += random + std::to_string(longRandom.size());
    EXPECT_FALSE(EstimateStrength(longRandom).weak);
    EXPECT_EQ(EstimateStrength(longRandom).bits, EstimateStrength(longRandom.substr(0, StrengthBytes)).bits);

    EXPECT_EQ(EstimateStrength(std::string(100000, 'a')).reason, WeakReason::Repeat);

    // 63 ASCII bytes, then a character of three: cut before it.
    const std::string beforeCut = longRandom.substr(0, StrengthBytes - 1);
    EXPECT_EQ(EstimateStrength(beforeCut + "\u4e2d" + random).bits, EstimateStrength(beforeCut).bits);

    EXPECT_EQ(EstimateStrength(std::string("password\0", 9) + random).reason, WeakReason::CommonPassword);
}

TEST(Health, FindingsInWords) {
    EXPECT_EQ(StrengthReasonText(WeakReason::None, 8, 0), "");
    EXPECT_EQ(StrengthReasonText(WeakReason::CommonPassword, 8, 0), "a common password");
    EXPECT_EQ(StrengthReasonText(WeakReason::WordsAndYear, 12, 0), "a name or word and a year");
    EXPECT_EQ(StrengthReasonText(WeakReason::Digits, 6, ClassesOfText("748159")), "6 digits");
    EXPECT_EQ(ReusedGroupText({"Mail", "Bank", "Forum"}), "the same password: Mail, Bank, Forum");
    EXPECT_EQ(ReuseCheckedText(ReuseFinder::EntryLimit),
              "reused passwords were looked for only among the first 1048576 entries");
}

// The published vectors: key 00 01 .. 0f, messages 00 01 .. of 0 to 15
// bytes (every tail length, one whole block, a block and a tail).
TEST(SipHash, PublishedVectors) {
    const std::uint64_t expected[16] = {
        0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
        0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
        0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
        0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
    };
    SipHashKey key;
    std::uint8_t message[16];
    for (int i = 0; i < 16; ++i) key.bytes[i] = message[i] = static_cast<std::uint8_t>(i);
    for (int size = 0; size < 16; ++size) EXPECT_EQ(SipHash24(key, message, size), expected[size]) << size;
}

const SipHashKey TestKey = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

TEST(Reuse, OneGroupPerSharedPassword) {
    // Entries 0..12, out of order; one shared password longer than the string object holds itself.
    const std::string shared = std::string(40, 'x') + "tail";
    const char* passwords[] = {"hunter2", "unique1", "hunter2", "Hunter2", "hunter2 ", "unique2", "", ""};
    ReuseFinder finder(TestKey);
    for (std::uint64_t entry = 0; entry < 8; ++entry) EXPECT_TRUE(finder.Add(entry, passwords[entry]));
    // Long passwords that differ only past their 64th byte are different.
    EXPECT_TRUE(finder.Add(10, std::string(64, 'y') + "1"));
    EXPECT_TRUE(finder.Add(11, std::string(64, 'y') + "2"));
    EXPECT_TRUE(finder.Add(9, shared));
    EXPECT_TRUE(finder.Add(12, shared));

    const std::vector<std::vector<std::uint64_t>> expected = {{0, 2}, {6, 7}, {9, 12}};
    EXPECT_EQ(finder.Groups(), expected);
    EXPECT_EQ(finder.Checked(), 12u);
    EXPECT_TRUE(finder.Complete());
}

// Past the bound nothing more is compared, and the finder says how far it
// checked; the table grows past its first size without losing a password.
TEST(Reuse, BoundedAndSaysHowFar) {
    ReuseFinder finder(TestKey, 3000);
    for (std::uint64_t entry = 0; entry < 3000; ++entry)
        EXPECT_TRUE(finder.Add(entry, "password " + std::to_string(entry % 1500)));
    EXPECT_FALSE(finder.Add(3000, "password 0"));
    EXPECT_EQ(finder.Checked(), 3000u);
    EXPECT_FALSE(finder.Complete());
    const auto groups = finder.Groups();
    ASSERT_EQ(groups.size(), 1500u);
    EXPECT_EQ(groups.front(), (std::vector<std::uint64_t>{0, 1500}));
    EXPECT_EQ(groups.back(), (std::vector<std::uint64_t>{1499, 2999}));
}

// Each finder draws its own key: the same password hashes differently.
TEST(Reuse, EachFinderHasItsOwnKey) {
    const ReuseFinder first, second;
    EXPECT_NE(first.Hash("hunter2"), second.Hash("hunter2"));
    EXPECT_EQ(first.Hash("hunter2"), first.Hash("hunter2"));
}

}  // namespace
