// The name map of the name tables, and the search of lists that grow at their head.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/ascii.hpp"
#include "util/name_map.hpp"

namespace {

TEST(NameMap, KeysAreOwnerAndNameUpTo128Characters) {
    for (const bool fold : {false, true}) {
        SCOPED_TRACE(fold ? "ignoring case" : "exact");
        name_map<int> map(fold);
        int owner_a = 0, owner_b = 0;
        EXPECT_EQ(map.find(nullptr, "x"), nullptr);   // empty
        map.insert(nullptr, "Loop", 1);
        map.insert(&owner_a, "Loop", 2);
        map.insert(&owner_b, "loop", 3);
        ASSERT_NE(map.find(nullptr, "Loop"), nullptr);
        EXPECT_EQ(*map.find(nullptr, "Loop"), 1);
        EXPECT_EQ(*map.find(&owner_a, "Loop"), 2);
        EXPECT_EQ(map.find(&owner_a, "LOOP") != nullptr, fold);
        EXPECT_EQ(map.find(&owner_b, "Loop") != nullptr, fold);
        EXPECT_EQ(map.find(nullptr, "Loo"), nullptr);
        EXPECT_EQ(map.find(nullptr, "Loops"), nullptr);
        // Insert keeps the value of a name already there.
        EXPECT_EQ(map.insert(nullptr, "Loop", 9), 1);
        EXPECT_EQ(map.size(), 3u);

        // Names are compared over their first 128 characters.
        const std::string long_a = std::string(128, 'n') + "a", long_b = std::string(128, 'n') + "b";
        map.insert(nullptr, long_a.c_str(), 4);
        ASSERT_NE(map.find(nullptr, long_b.c_str()), nullptr);
        EXPECT_EQ(*map.find(nullptr, long_b.c_str()), 4);
        EXPECT_EQ(map.find(nullptr, std::string(127, 'n').c_str()), nullptr);

        // Many names: every one found after the table grew, with its own value.
        for (int i = 0; i < 5000; ++i) map.insert(&owner_a, ("n" + std::to_string(i)).c_str(), i);
        for (int i = 0; i < 5000; ++i) {
            const int* v = map.find(&owner_a, ("n" + std::to_string(i)).c_str());
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(*v, i);
        }
        map.clear();
        EXPECT_EQ(map.size(), 0u);
        EXPECT_EQ(map.find(nullptr, "Loop"), nullptr);
    }
}

struct rec {
    rec* next;
    std::string name;
};

// Lists of records pushed at their heads, with names from a few letters in both cases, searched
// between the pushes: the remembered searches answer as a walk from the head does.
TEST(NameMap, ListSearchFindsWhatAWalkFinds) {
    for (const bool fold : {false, true}) {
        SCOPED_TRACE(fold ? "ignoring case" : "exact");
        std::mt19937 random(7);
        name_map<list_hit> hits(fold);
        std::vector<std::unique_ptr<rec>> records;
        rec* heads[3] = {};   // three owners; the last one's list starts with another's records
        const char* names[] = {"a", "A", "b", "B", "cc", "Cc", "d", "e"};
        auto same = [fold](const std::string& a, const char* b) {
            return fold ? same_ignoring_case(a.c_str(), b) : a == b;
        };
        for (int step = 0; step < 20000; ++step) {
            const int owner = static_cast<int>(random() % 3);
            const char* name = names[random() % 8];
            if (random() % 4 == 0) {
                if (owner == 2 && !heads[2]) heads[2] = heads[0];   // a list taken over whole
                records.push_back(std::make_unique<rec>(rec{heads[owner], name}));
                heads[owner] = records.back().get();
                continue;
            }
            rec* walked = heads[owner];
            while (walked && !same(walked->name, name)) walked = walked->next;
            rec* found = find_in_list(hits, &heads[owner], heads[owner], name,
                                      [](rec* r) { return r->next; },
                                      [&](const rec* r) { return same(r->name, name); });
            ASSERT_EQ(found, walked) << "step " << step << " owner " << owner << " name " << name;
        }
        EXPECT_GT(hits.size(), 0u);   // the long lists were searched through the map
    }
}

}  // namespace
