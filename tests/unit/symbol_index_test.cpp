// Names of a prefix and a number (L1, K17) find their records through slots kept by number;
// lookups must give the same records as for any other name, whatever the case rules, the
// spelling of the number, or the point where the slot budget runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

std::string serial(const char* prefix, int n) { return prefix + std::to_string(n); }

}  // namespace

TEST(SerialNames, CaseVariantsAndSpellingsOfTheNumber) {
    {
        unit_env env(0);
        assembler_state& st = env.st;
        symbol* upper = symbol_enter(st, "L5", MODE_DEFINE);
        symbol* lower = symbol_enter(st, "l5", MODE_DEFINE);
        symbol* zero = symbol_enter(st, "L05", MODE_DEFINE);
        EXPECT_NE(upper, lower);
        EXPECT_NE(zero, upper);
        EXPECT_EQ(symbol_find(st, "L5"), upper);
        EXPECT_EQ(symbol_find(st, "l5"), lower);
        EXPECT_EQ(symbol_find(st, "L05"), zero);
        EXPECT_EQ(symbol_find(st, "L6"), nullptr);
        EXPECT_EQ(symbol_find(st, "L"), nullptr);
        symbol* lone_zero = symbol_enter(st, "L0", MODE_DEFINE);
        EXPECT_EQ(symbol_find(st, "L0"), lone_zero);
        // Spellings of one slot that differ in the case of a later prefix letter.
        symbol* mixed = symbol_enter(st, "Lb_x5", MODE_DEFINE);
        symbol* other = symbol_enter(st, "LB_X5", MODE_DEFINE);
        EXPECT_NE(mixed, other);
        EXPECT_EQ(symbol_find(st, "Lb_x5"), mixed);
        EXPECT_EQ(symbol_find(st, "LB_X5"), other);
        EXPECT_EQ(symbol_find(st, "lb_x5"), nullptr);
        bool answered = false;
        serial_key key{};
        EXPECT_FALSE(serial_of("Lb_x5,", nullptr, &key));   // more text follows the name
        const char* text = "Lb_x5,";
        ASSERT_TRUE(serial_of(text, text + 5, &key));
        EXPECT_EQ(serial_find(st, key, &answered), mixed);
        EXPECT_TRUE(answered);
    }
    {
        unit_env env(0);
        assembler_state& st = env.st;
        st.case_fold = true;
        symbol* upper = symbol_enter(st, "Lbl12", MODE_DEFINE);
        EXPECT_EQ(symbol_enter(st, "lBL12", MODE_DEFINE), upper);
        EXPECT_EQ(symbol_find(st, "LBL12"), upper);
        EXPECT_EQ(symbol_find(st, "LBL012"), nullptr);
    }
}

// Numbers a block apart use up the slot budget; the names entered after that go to the hashed
// index, and every name, including later ones near the first, is still found as itself.
TEST(SerialNames, FoundBeyondTheSlotBudget) {
    unit_env env(1);
    assembler_state& st = env.st;
    std::vector<std::pair<std::string, symbol*>> made;
    for (const char* prefix : {"L", "K"})
        for (int i = 0; i < 600; ++i) {
            std::string name = serial(prefix, i * 1024 + 7);
            made.emplace_back(name, symbol_enter(st, name.c_str(), MODE_REFER));
        }
    for (int i = 0; i < 600; i += 3) {
        std::string name = serial("L", i * 1024 + 8);
        made.emplace_back(name, symbol_enter(st, name.c_str(), MODE_REFER));
    }
    for (int i = 0; i < 20; ++i) {   // more prefixes than get slot arrays
        std::string name = serial(std::string(1, static_cast<char>('a' + i)).c_str(), 3);
        made.emplace_back(name, symbol_enter(st, name.c_str(), MODE_REFER));
    }
    for (const auto& [name, sym] : made) ASSERT_EQ(symbol_find(st, name.c_str()), sym) << name;
    EXPECT_EQ(symbol_find(st, "L9"), nullptr);
    EXPECT_EQ(symbol_find(st, serial("K", 599 * 1024 + 8).c_str()), nullptr);
    // A later record of a name is the one found, in a slot array or in the hashed index.
    symbol* newer = symbol_enter(st, "L7", MODE_REFER);
    EXPECT_EQ(symbol_find(st, "L7"), newer);
    std::string far = serial("K", 599 * 1024 + 7);
    symbol* newer_far = symbol_enter(st, far.c_str(), MODE_REFER);
    EXPECT_EQ(symbol_find(st, far.c_str()), newer_far);
}
