// The scrambling of the list's passwords: XOR with the key, the key from the settings.
#include "entry/backup_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/program_folder.h"
#include "support/test_settings.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;

// Fixture holding a program folder, whose parameters and error text the tests below set and read.
class ScrambleKeyTest : public ::testing::Test {
  protected:
    test::ProgramFolder folder;
};

TEST(EncryptTest, TwiceIsIdentityForLengthsAroundTheKey) {
    const std::string key = kDefaultScrambleKey;
    for (size_t len : {1u, 5u, 6u, 7u, 13u}) {
        std::string text;
        for (size_t i = 0; i < len; ++i) text += static_cast<char>('a' + i);
        const std::string once = Encrypt(text, key);
        EXPECT_EQ(once.size(), text.size());
        EXPECT_NE(once, text);
        // Encrypting the result again with the same key must give back the original text at every
        // length tried; the first pass also keeps the length.
        EXPECT_EQ(Encrypt(once, key), text) << "length " << len;
    }
}

TEST(EncryptTest, KeyCharacterAtSamePositionGivesNul) {
    // The text and the key start with the same character, and 'V' XOR 'V' is 0, so the first
    // output byte is NUL.
    std::string once = Encrypt(std::string("V") + "x", "Vk7#q2");
    EXPECT_EQ(once[0], '\0');
}

TEST_F(ScrambleKeyTest, EmptyTextStaysEmptyAndEmptyKeyIsLoggedError) {
    EXPECT_EQ(Encrypt("", "abc"), "");
    // An empty key also yields an empty result, and the failure goes to the folder's error text
    // under the routine's label.
    EXPECT_EQ(Encrypt("pw", ""), "");
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (Encrypt)"));
}

TEST_F(ScrambleKeyTest, ScrambleKeyComesFromTheSettings) {
    EXPECT_EQ(ScrambleKey(test::CurrentSettings()), kDefaultScrambleKey);
    // Setting the parameter replaces the default key, and ScramblePassword then gives the same
    // result as Encrypt with that key.
    folder.SetParam("ScrambleKey", "abcdef");
    EXPECT_EQ(ScrambleKey(test::CurrentSettings()), "abcdef");
    EXPECT_EQ(ScramblePassword(test::CurrentSettings(), "pw"), Encrypt("pw", "abcdef"));
}

}  // namespace
}  // namespace vorlund
