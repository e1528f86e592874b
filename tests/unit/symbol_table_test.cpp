// The symbol tables, temporary labels and text defines, on the program's own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

namespace {

// ---- hash and lower-case copy ----

struct hash_case { const char* name; unsigned mask; bool fold; unsigned hash; };
// Folding goes to upper case: "abc" adds up to 97 + 98 + 99 = 294, and 294 & 255 = 38, while its
// folded form adds up like "ABC", 65 + 66 + 67 = 198. The mask is applied to the sum, so 294 & 31
// = 6 and 198 & 127 = 70.
constexpr hash_case hash_cases[] = {
    {"abc", 255, false, 38},  {"abc", 255, true, 198}, {"ABC", 255, false, 198},
    {"aBc", 255, true, 198},  {"abc", 127, false, 38}, {"abc", 127, true, 70},
    {"abc", 31, false, 6},    {"\xE9", 255, false, 0xE9},   // bytes above 127 count unsigned
    {"\xE9", 255, true, 0xE9},                               // and are not folded
};

TEST(NameHash, SumsCodesUnderMask) {
    unit_env env;
    assembler_state& st = env.st;
    for (const hash_case& c : hash_cases) {
        // name_hash reads case_fold from the state at each call, so one environment serves both
        // kinds of row as long as the switch is set before the call.
        st.case_fold = c.fold;
        EXPECT_EQ(name_hash(st, c.name, c.mask), c.hash) << c.name << " mask " << c.mask;
    }
}

TEST(NameHash, ReadsOnlyTheFirst128Characters) {
    unit_env env;
    assembler_state& st = env.st;
    // The lengths are chosen so that a hash of the whole string would give itself away: 128 times
    // 97 is 12416, which masks to 128, whereas 200 times 97 is 19400 and masks to 200. A "b"
    // counted as character 129 would give 226.
    std::string n128(128, 'a'), n200(200, 'a');
    EXPECT_EQ(name_hash(st, n200.c_str(), 255), name_hash(st, n128.c_str(), 255));
    EXPECT_EQ(name_hash(st, (n128 + "b").c_str(), 255), name_hash(st, n128.c_str(), 255));
    // Here the "b" replaces the last of the 128 characters instead of following them. It still
    // counts, and raises the sum by one, from 128 to 129 after masking, so the limit is pinned
    // from both sides.
    EXPECT_NE(name_hash(st, (n128.substr(1) + "b").c_str(), 255), name_hash(st, n128.c_str(), 255));
}

TEST(LowerName, LowersAndCutsAt128) {
    unit_env env;
    assembler_state& st = env.st;
    EXPECT_STREQ(lower_name(st, "MoV_X1$."), "mov_x1$.");
    std::string longer(200, 'Q');
    // The cut happens without any error: 200 characters in, 128 out. Digits, "_", "$" and "." pass
    // through as they are, as the first check shows.
    EXPECT_EQ(std::string(lower_name(st, longer.c_str())), std::string(128, 'q'));
}

// ---- built-in names ----

struct builtin_case { const char* name; const char* row_name; uint32_t code; };
// A null row_name marks a name that must not be found. "cpu" exists only without its dot, so
// ".cpu" is a miss, while "area" and ".area" are two rows with the same code. In "mov " the
// trailing blank is part of the name, so the caller has to cut the word exactly before looking it
// up.
constexpr builtin_case builtin_cases[] = {
    {"MOV", "mov", IC_MOV},          {"Mov", "mov", IC_MOV},      {"mov", "mov", IC_MOV},
    {"XCALL", "xcall", IC_XCALL},    {".AREA", ".area", DIR_AREA}, {"area", "area", DIR_AREA},
    {"AREA", "area", DIR_AREA},      {"abs", "abs", DIR_ATTRIBUTE}, {"RAM", "ram", DIR_ATTRIBUTE},
    {"cpu", "cpu", DIR_CPU},         {"dwl", "dwl", DIR_DWL},      {"Blkw", "blkw", DIR_BLK},
    {".cpu", nullptr, 0},            {".dsu", nullptr, 0},         {"nosuch", nullptr, 0},
    {"", nullptr, 0},                {"mov ", nullptr, 0},
};

TEST(BuiltinFind, AnyCaseAndUndottedNames) {
    unit_env env;
    assembler_state& st = env.st;
    for (const builtin_case& c : builtin_cases) {
        const builtin_row* row = builtin_find(st, c.name);
        if (!c.row_name) {
            EXPECT_EQ(row, nullptr) << c.name;
            // A row that expects a miss ends here, because the checks below read through the
            // pointer.
            continue;
        }
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_STREQ(row->name, c.row_name) << c.name;
        // Only the low byte of code is compared, so a row may carry further bits above it without
        // failing here. The codes in the table of cases must therefore fit in eight bits.
        EXPECT_EQ(row->code & 0xFF, c.code) << c.name;
    }
}

TEST(BuiltinFind, EveryDottedDirectiveHasItsUndottedTwin) {
    unit_env env;
    assembler_state& st = env.st;
    const char* twins[] = {
        "area", "define", "org", "if", "else", "endif", "include", "macro", "line", "export",
        "section", "endsection", "db", "df", "dw", "byte", "word", "long", "ascii", "asciz",
        "blk", "blkb", "blkw", "text", "data", "even", "odd", "module", "dbfile", "dbline",
        "dbfunc", "dbsym", "dbstack", "dbstruct", "dbunion", "dbfield", "dbend", "literal",
        "endliteral",
    };
    // Pins the length of the list, so that a name dropped from it by accident stops the build
    // instead of quietly shrinking the test. Change the number together with the list.
    static_assert(std::size(twins) == 39);
    for (const char* name : twins) {
        std::string dotted = std::string(".") + name;
        const builtin_row* twin = builtin_find(st, name);
        const builtin_row* row = builtin_find(st, dotted.c_str());
        ASSERT_NE(twin, nullptr) << name;
        ASSERT_NE(row, nullptr) << dotted;
        EXPECT_NE(twin, row) << name;   // a copy, not the dotted row itself
        EXPECT_EQ(twin->code, row->code) << name;
        EXPECT_EQ(twin->value, row->value) << name;
    }
    // The loop compares the two rows only with each other and would still pass if both had lost
    // their value. This fixed number rules that out for one pair.
    EXPECT_EQ(builtin_find(st, "blkw")->value, 2u);
}

// The chains of the built-in table do not depend on -c: rows stay found if it changes later.
TEST(BuiltinFind, FoundWithCaseFoldingOn) {
    unit_env env;
    assembler_state& st = env.st;
    // The environment has already loaded the built-in names, so the switch changes after their
    // chains were built. It matters because name_hash depends on it: under mask 255 "mov" gives 82
    // without folding and 242 with it, and a lookup that used the folded sum would search another
    // chain.
    st.case_fold = true;
    ASSERT_NE(builtin_find(st, "Mov"), nullptr);
    EXPECT_STREQ(builtin_find(st, "Mov")->name, "mov");
    EXPECT_STREQ(builtin_find(st, ".Org")->name, ".org");
}

TEST(LoadBuiltins, CreatesDotInTheTextArea) {
    unit_env env;
    assembler_state& st = env.st;
    symbol* dot = st.dot;
    ASSERT_NE(dot, nullptr);
    EXPECT_STREQ(dot->name, ".");
    EXPECT_EQ(dot->type, S_USER);
    EXPECT_EQ(symbol_find(st, "."), dot);
    ASSERT_NE(st.area_list, nullptr);
    EXPECT_EQ(dot->area, st.area_list);
    EXPECT_STREQ(st.area_list->name, "text");
    EXPECT_EQ(st.area_list->next, nullptr);
}

// ---- defining, referring, exporting ----

TEST(SymbolEnter, ModesInPassZero) {
    unit_env env(0);
    assembler_state& st = env.st;
    EXPECT_EQ(symbol_enter(st, "ref", MODE_REFER), nullptr);   // pass 0 references create nothing
    EXPECT_EQ(symbol_find(st, "ref"), nullptr);

    // An export seen before its label makes a placeholder: type S_EXPORTED and no area. Repeating
    // the export returns the same record and changes nothing.
    symbol* e = symbol_enter(st, "sym", MODE_EXPORT);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, S_EXPORTED);
    EXPECT_EQ(e->area, nullptr);
    EXPECT_EQ(symbol_enter(st, "sym", MODE_EXPORT), e);
    EXPECT_EQ(e->type, S_EXPORTED);

    // The definition takes its area and value from st.dot, so the test moves "." first. The
    // placeholder is completed in place, which keeps every pointer to it valid.
    st.dot->value = 7;
    EXPECT_EQ(symbol_enter(st, "sym", MODE_DEFINE), e);
    EXPECT_EQ(e->type, S_USER);
    EXPECT_EQ(e->area, st.dot->area);
    EXPECT_EQ(e->value, 7u);
    EXPECT_EQ(e->flags, 0);

    // "." moves from 7 to 9 so that a second definition that overwrote the first would show in the
    // value. The only trace it leaves is SYM_MULTIDEF; the call still returns the record, so a
    // caller learns of the duplicate from the flag and not from a null result.
    st.dot->value = 9;
    EXPECT_EQ(symbol_enter(st, "sym", MODE_DEFINE), e);
    EXPECT_EQ(e->flags, SYM_MULTIDEF);
    EXPECT_EQ(e->value, 7u);                               // the first definition stands
    EXPECT_EQ(symbol_enter(st, "sym", MODE_EXPORT), e);        // export after the label: unchanged
    EXPECT_EQ(e->type, S_USER);

    // A name without an earlier export goes straight to S_USER. Its value of 9 also confirms that
    // "." really had moved when "sym" kept its 7.
    symbol* label = symbol_enter(st, "fresh", MODE_DEFINE);
    EXPECT_EQ(label->type, S_USER);
    EXPECT_EQ(label->value, 9u);
}

// In this mode symbol_enter does not reuse a record of the same name, so a caller that wants the
// existing one has to ask symbol_find first. Both records stay in the table, and the older one is
// hidden behind the newer.
TEST(SymbolEnter, ReferenceAlwaysMakesANewRecordAfterPassZero) {
    unit_env env(1);
    assembler_state& st = env.st;
    symbol* first = symbol_enter(st, "ext", MODE_REFER);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, S_UNDEF);
    EXPECT_EQ(first->area, nullptr);
    symbol* second = symbol_enter(st, "ext", MODE_REFER);
    EXPECT_NE(second, first);
    EXPECT_EQ(symbol_find(st, "ext"), second);                 // the newest record is found first
}

// A lookup answered once must not hide a record made later, and a name that differs only in
// letter case from a newer record still finds its own, older one.
TEST(SymbolEnter, LookupsFollowNewRecords) {
    unit_env env(0);
    assembler_state& st = env.st;
    symbol* loop = symbol_enter(st, "Loop", MODE_DEFINE);
    // This lookup has to come before the next records are made: it gives the table a chance to
    // remember an answer for "Loop", which the lines below then put to the test with a newer
    // "loop" and a second "Loop".
    EXPECT_EQ(symbol_find(st, "Loop"), loop);
    symbol* lower = symbol_enter(st, "loop", MODE_DEFINE);
    EXPECT_EQ(symbol_find(st, "loop"), lower);
    EXPECT_EQ(symbol_find(st, "Loop"), loop);
    // The pass must change here, since a reference in pass 0 creates nothing and would return null
    // instead of a second "Loop" record.
    st.pass = 1;
    symbol* again = symbol_enter(st, "Loop", MODE_REFER);
    EXPECT_EQ(symbol_find(st, "Loop"), again);
    EXPECT_EQ(symbol_find(st, "loop"), lower);
}

TEST(SymbolEnter, CaseFoldingMergesNames) {
    {
        // Each block has its own environment, so no symbol from the unfolded half is left when the
        // folded half starts.
        unit_env env(0);
        assembler_state& st = env.st;
        symbol* upper = symbol_enter(st, "Loop", MODE_DEFINE);
        symbol* lower = symbol_enter(st, "loop", MODE_DEFINE);
        EXPECT_NE(upper, lower);
        EXPECT_EQ(symbol_find(st, "LOOP"), nullptr);
    }
    {
        unit_env env(0);
        assembler_state& st = env.st;
        // Set before the first name is entered, because the chain of a name depends on it: "Loop"
        // adds up to 410 and masks to 154 unfolded, but to 314 and 58 folded. A record entered
        // under one setting would be searched for in another chain under the other.
        st.case_fold = true;
        symbol* upper = symbol_enter(st, "Loop", MODE_DEFINE);
        EXPECT_EQ(symbol_enter(st, "loop", MODE_DEFINE), upper);
        EXPECT_EQ(upper->flags, SYM_MULTIDEF);
        EXPECT_EQ(symbol_find(st, "LOOP"), upper);
    }
}

// Definition and lookup apply the same cut, so two names that agree in their first 128 characters
// are one symbol, and defining both counts as a duplicate.
TEST(SymbolEnter, NamesAreCutAt128) {
    unit_env env(0);
    assembler_state& st = env.st;
    std::string n200(200, 'z'), n128(128, 'z');
    symbol* sym = symbol_enter(st, n200.c_str(), MODE_DEFINE);
    EXPECT_EQ(std::string(sym->name), n128);
    EXPECT_EQ(symbol_find(st, n128.c_str()), sym);
    EXPECT_EQ(symbol_find(st, n200.c_str()), sym);
}

// Chains 0..255 in order, each newest first: "a" (97) and "b" (98) by chain, "ab" and "ba"
// (both 195) by age. The order fixes the object indexes.
TEST(SymbolEnter, ChainOrderGivesObjectIndexes) {
    unit_env env(1);
    assembler_state& st = env.st;
    const char* names[] = {"b", "ab", "a", "ba"};
    // The flag is set by hand, as close_symbols would do for undefined names at the end of
    // assembly. Pass 1 is needed for the references to be created at all.
    for (const char* n : names) symbol_enter(st, n, MODE_REFER)->flags |= SYM_GLOBAL;
    // The return value is the next free index, not just a count; the area writer further down is
    // started with it.
    EXPECT_EQ(write_ref_symbols(st, write_symbol_line), 4);
    EXPECT_EQ(env.object_text(), "S a Ref0000\nS b Ref0000\nS ba Ref0000\nS ab Ref0000\n");
    EXPECT_EQ(symbol_find(st, "a")->index, 0);
    EXPECT_EQ(symbol_find(st, "b")->index, 1);
    EXPECT_EQ(symbol_find(st, "ba")->index, 2);
    EXPECT_EQ(symbol_find(st, "ab")->index, 3);
}

// Generated names crowd into few chains; every one is still found as itself, and the
// enumeration order stays chain by chain, newest first.
TEST(SymbolEnter, ManyGeneratedNames) {
    unit_env env(1);
    assembler_state& st = env.st;
    std::vector<std::pair<unsigned, int>> expected;   // (chain, -creation) for each name
    std::vector<symbol*> made;
    // "L" is 76 and each digit adds 48 plus its own value, so the 3000 names fall into only 84
    // chains. The 2000 names with four digits share chains 13 to 41, which makes long chains
    // certain and puts lookup by full name to work.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "L" + std::to_string(i);
        symbol* sym = symbol_enter(st, name.c_str(), MODE_REFER);
        sym->flags |= SYM_GLOBAL;
        made.push_back(sym);
        // The negated number makes one ascending sort produce both orders, chains upwards and
        // creation downwards. "L12" and "L21" share chain 175, and the pair with -21 sorts before
        // the one with -12, so the newer name comes first.
        expected.emplace_back(name_hash(st, name.c_str(), 255), -i);
    }
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(symbol_find(st, ("L" + std::to_string(i)).c_str()), made[static_cast<size_t>(i)]);
    EXPECT_EQ(symbol_find(st, "L3000"), nullptr);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(write_ref_symbols(st, write_symbol_line), 3000);
    for (int pos = 0; pos < 3000; ++pos) {
        // Undoes the negation to get back to the position in made, which is in order of creation.
        // The symbol at that position must have been written as line number pos.
        int creation = -expected[static_cast<size_t>(pos)].second;
        ASSERT_EQ(made[static_cast<size_t>(creation)]->index, pos) << creation;
    }
}

// ---- resolving ----

TEST(SymbolResolve, CreatesOnlyInPassZero) {
    unit_env env(0);
    assembler_state& st = env.st;
    // "." goes to st.dot although no label owns temporary names yet, so a lone dot is not treated
    // as a temporary label.
    EXPECT_EQ(symbol_resolve(st, ".", MODE_REFER), st.dot);
    EXPECT_EQ(symbol_resolve(st, "later", MODE_REFER), nullptr);
    symbol* label = symbol_resolve(st, "label", MODE_DEFINE);
    ASSERT_NE(label, nullptr);
    symbol* exported = symbol_resolve(st, "out", MODE_EXPORT);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported->type, S_EXPORTED);

    // The same state goes on into pass 1, where names from pass 0 are found but new ones are
    // refused even with MODE_DEFINE. This is where symbol_resolve differs from symbol_enter, which
    // would make the record, so callers have to be ready for null in later passes.
    st.pass = 1;
    EXPECT_EQ(symbol_resolve(st, "label", MODE_DEFINE), label);
    EXPECT_EQ(symbol_resolve(st, "label", MODE_REFER), label);
    EXPECT_EQ(symbol_resolve(st, "out", MODE_EXPORT), exported);
    EXPECT_EQ(symbol_resolve(st, "newname", MODE_DEFINE), nullptr);
    EXPECT_EQ(symbol_find(st, "newname"), nullptr);
    EXPECT_EQ(symbol_resolve(st, "later", MODE_REFER), nullptr);   // the evaluator makes the ref
}

TEST(TempLabels, BelongToTheCurrentOwner) {
    unit_env env(0);
    assembler_state& st = env.st;
    symbol* first = symbol_resolve(st, "first", MODE_DEFINE);
    // The owner is whatever symbol temp_scope points to at the time of the call. The test sets it
    // by hand, and every ".1" below is looked up in that symbol's own temp_labels list.
    st.temp_scope = first;
    st.dot->value = 3;
    symbol* t1 = symbol_resolve(st, ".1", MODE_DEFINE);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->type, S_USER);
    EXPECT_EQ(t1->value, 3u);
    EXPECT_EQ(first->temp_labels, t1);
    EXPECT_EQ(symbol_find(st, ".1"), nullptr);                 // never in the symbol table
    EXPECT_EQ(symbol_resolve(st, ".1", MODE_DEFINE), t1);      // a second definition: same record
    EXPECT_EQ(symbol_resolve(st, ".L1", MODE_REFER), nullptr); // case matters, refs create nothing

    symbol* second = symbol_resolve(st, "second", MODE_DEFINE);
    // Changing the owner is all it takes to make ".1" a new name: it gets its own record and the
    // current value 5, while the first one keeps 3.
    st.temp_scope = second;
    st.dot->value = 5;
    symbol* t2 = symbol_resolve(st, ".1", MODE_DEFINE);
    EXPECT_NE(t2, t1);
    EXPECT_EQ(t2->value, 5u);

    st.pass = 1;
    EXPECT_EQ(symbol_resolve(st, ".1", MODE_REFER), t2);
    // Switching the owner back brings the earlier record back, so a later pass must set temp_scope
    // at the same labels as pass 0 did in order to reach the same records.
    st.temp_scope = first;
    EXPECT_EQ(symbol_resolve(st, ".1", MODE_REFER), t1);
    EXPECT_EQ(symbol_resolve(st, ".2", MODE_DEFINE), nullptr); // later passes create nothing
}

// temp_scope is left unset, as it would be before the first label of a source. Both modes throw
// instead of returning null, so a caller outside the statement loop needs a handler for
// statement_abort, like the one in unit_env::assemble.
TEST(TempLabels, WithoutOwnerTheStatementIsAbandoned) {
    unit_env env(0);
    assembler_state& st = env.st;
    EXPECT_THROW(symbol_resolve(st, ".x", MODE_DEFINE), statement_abort);
    EXPECT_THROW(symbol_resolve(st, ".x", MODE_REFER), statement_abort);
}

// Needs the diagnostics: the miss is counted in the last pass only.
TEST(TempLabels, MissInTheLastPassIsAnError) {
    unit_env env(1);
    assembler_state& st = env.st;
    // The owner is made with symbol_enter because the environment starts in pass 1, where
    // symbol_resolve would not create it. Its name appears in the message checked below.
    st.temp_scope = symbol_enter(st, "owner", MODE_DEFINE);
    EXPECT_EQ(symbol_resolve(st, ".gone", MODE_REFER), nullptr);
    EXPECT_EQ(st.error_count, 0);
    // In pass 1 the same miss returned null without being counted. Only the pass changes here, so
    // the one error comes from this call.
    st.pass = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(symbol_resolve(st, ".gone", MODE_REFER), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st.error_count, 1);
    EXPECT_NE(err.find("Temporary label '.gone' not found in scope defined by 'owner'"),
              std::string::npos) << err;
}

// ---- areas ----

TEST(AreaFind, ExactNamesAndDataByLine) {
    unit_env env(0);
    assembler_state& st = env.st;
    area_record* text = st.area_list;
    EXPECT_EQ(area_find(st, "text"), text);
    EXPECT_EQ(area_find(st, "Text"), nullptr);
    st.case_fold = true;
    EXPECT_EQ(area_find(st, "TEXT"), nullptr);                 // area names keep their case under -c

    area_record* data5 = new_area(st, "data", 0);
    data5->data_line = 5;
    area_record* data9 = new_area(st, "data", 0);
    data9->data_line = 9;
    st.line_number = 5;
    EXPECT_EQ(area_find(st, "data"), data5);
    st.line_number = 9;
    EXPECT_EQ(area_find(st, "data"), data9);
    st.line_number = 7;
    EXPECT_EQ(area_find(st, "data"), nullptr);
}

// A compiler writes an area per global variable, and names thousands of them: every lookup
// must still find the area a walk of the list would, newest first, and see areas added since.
TEST(AreaFind, ThousandsOfAreasAndAListReplaced) {
    unit_env env(0);
    assembler_state& st = env.st;
    std::vector<area_record*> named, data;
    for (int i = 0; i < 3000; ++i) {
        named.push_back(new_area(st, ("a" + std::to_string(i)).c_str(), 0));
        st.line_number = 10 + i;
        data.push_back(new_area(st, "data", 0));
        // Lookups are mixed in while the list still grows, so anything area_find remembers from
        // one of them is out of date by the next and has to take in the areas added since.
        if (i % 500 == 0) {
            EXPECT_EQ(area_find(st, ("a" + std::to_string(i)).c_str()), named.back());
        }
    }
    for (int i = 0; i < 3000; i += 7) {
        EXPECT_EQ(area_find(st, ("a" + std::to_string(i)).c_str()), named[i]);
        st.line_number = 10 + i;
        EXPECT_EQ(area_find(st, "data"), data[i]);
    }
    EXPECT_EQ(area_find(st, "a3000"), nullptr);
    area_record* again = new_area(st, "a7", 0);   // a newer area of a name is the one found
    EXPECT_EQ(area_find(st, "a7"), again);

    // The area records themselves still exist at this point, so a lookup that trusted remembered
    // pointers would go on finding them. The list head alone decides what can be found, and the
    // "a7" made afterwards must win over both older ones.
    st.area_list = nullptr;             // as -n leaves it: nothing is found any more
    EXPECT_EQ(area_find(st, "text"), nullptr);
    EXPECT_EQ(area_find(st, "a7"), nullptr);
    area_record* fresh = new_area(st, "a7", 0);
    EXPECT_EQ(area_find(st, "a7"), fresh);
}

// ---- end of assembly and the header enumerations ----

TEST(CloseSymbols, UndefinedBecomeGlobal) {
    unit_env env(0);
    assembler_state& st = env.st;
    symbol_enter(st, "label", MODE_DEFINE);
    st.pass = 1;
    // An undefined reference is no error: it is left for the linker by turning global. A defined
    // label without an export and "." itself keep their flags at 0.
    symbol* ref = symbol_enter(st, "ref", MODE_REFER);
    st.pass = 3;
    close_symbols(st);
    EXPECT_EQ(ref->flags, SYM_GLOBAL);
    EXPECT_EQ(symbol_find(st, "label")->flags, 0);
    EXPECT_EQ(st.dot->flags, 0);
    EXPECT_EQ(st.error_count, 0);
}

// Needs the diagnostics.
TEST(CloseSymbols, ExportWithoutDefinitionIsReported) {
    unit_env env(0);
    assembler_state& st = env.st;
    symbol_enter(st, "lost", MODE_EXPORT);
    // The export was never completed by a label, so its record is still the placeholder of type
    // S_EXPORTED when the symbols are closed. The pass is set to 3 because the diagnostic has to
    // be counted.
    st.pass = 3;
    testing::internal::CaptureStderr();
    close_symbols(st);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st.error_count, 1);
    EXPECT_NE(err.find("Exported symbol 'lost' does not have a definition"), std::string::npos)
        << err;
}

// Counted: globals, and every record of an area named exactly "bss" or "data". Written: refs
// first, then per area its globals; absolute globals are counted but never written.
TEST(HeaderSymbols, CountAndWriteRules) {
    unit_env env(0);
    assembler_state& st = env.st;
    area_record* text = st.area_list;
    area_record* data = new_area(st, "data", 0);
    area_record* bss = new_area(st, "bss", 0);
    area_record* other = new_area(st, "Data", 0);

    // Enters each name as a normal label and then overwrites what the definition took from ".", so
    // that every mix of area, value and flags can be set up directly. This needs pass 0, or at
    // least a name not entered before.
    auto make = [&](const char* name, area_record* area, uint32_t value, int flags) {
        symbol* sym = symbol_enter(st, name, MODE_DEFINE);
        sym->area = area;
        sym->value = value;
        sym->flags = static_cast<uint8_t>(flags);
        return sym;
    };
    make("g_text", text, 0x1A, SYM_GLOBAL);                 // counted, written
    make("l_text", text, 2, 0);                             // neither
    make("l_data", data, 4, 0);                             // counted only
    make("l_bss", bss, 4, 0);                               // counted only
    make("l_other", other, 4, 0);                           // neither: "Data" is not "data"
    make("g_abs", nullptr, 5, SYM_GLOBAL | SYM_EQU);        // counted only
    make("g_neg", text, 0xFFFFFFFEu, SYM_GLOBAL | SYM_EQU); // counted, written, 8 digits
    st.pass = 1;
    symbol_enter(st, "ext", MODE_REFER)->flags |= SYM_GLOBAL;   // counted, written as Ref
    st.dot->area = bss;                              // "." counts in a bss area

    // The seven are g_text, l_data, l_bss, g_abs, g_neg, ext and ".". The count is larger than the
    // number of lines written, which is three, so the two must not be used for each other.
    EXPECT_EQ(count_header_symbols(st), 7);
    EXPECT_EQ(write_ref_symbols(st, write_symbol_line), 1);
    // Each writer is handed the next free index and returns the new one: the references use 0, the
    // two globals in text use 1 and 2, and data has only a local symbol, so 3 comes back
    // unchanged. A null area writes nothing either, although g_abs has no area.
    EXPECT_EQ(write_area_symbols(st, 1, text, write_symbol_line), 3);
    EXPECT_EQ(write_area_symbols(st, 3, data, write_symbol_line), 3);
    EXPECT_EQ(write_area_symbols(st, 3, nullptr, write_symbol_line), 3);
    // Values are padded to four digits and grow to eight when needed, and SYM_EQU turns Def into
    // Equ. That g_neg comes before g_text agrees with the chain order, 512 & 255 = 0 against 651 &
    // 255 = 139.
    EXPECT_EQ(env.object_text(), "S ext Ref0000\nS g_neg EquFFFFFFFE\nS g_text Def001A\n");
    EXPECT_EQ(symbol_find(st, "ext")->index, 0);
    EXPECT_EQ(symbol_find(st, "g_neg")->index, 1);
    EXPECT_EQ(symbol_find(st, "g_text")->index, 2);
    // Index 0 is also the index of ext, so an index of 0 alone does not tell whether a symbol was
    // written.
    EXPECT_EQ(symbol_find(st, "g_abs")->index, 0);              // no line, no index
}

// ---- text defines (read through the lexer) ----

struct define_run { bool aborted; std::string warning; };

// Catches the abort here so that the captured stderr is always collected; an exception that got
// past would leave the capture open for the next call.
define_run run_define(assembler_state& st, unit_env& env, const char* operands) {
    env.set_line(operands);
    testing::internal::CaptureStderr();
    bool aborted = false;
    try {
        define_statement(st);
    } catch (const statement_abort&) {
        aborted = true;
    }
    return {aborted, testing::internal::GetCapturedStderr()};
}

// The replacement of name in a 128-byte operand buffer, or "<none>".
std::string expansion(assembler_state& st, const char* name, std::size_t size = NAME_MAX_LEN) {
    // define_expand replaces the name in place, so it works on a copy. The buffer is larger than
    // any size passed in, which lets a test announce a small limit such as 7 without the real
    // memory being that small.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", name);
    if (!define_expand(st, buffer, size)) return "<none>";
    return buffer;
}

TEST(Defines, TextIsTheNextWord) {
    unit_env env(0);
    assembler_state& st = env.st;
    st.line_number = 3;
    struct { const char* operands; const char* name; const char* text; } cases[] = {
        {"ten 10 and the rest", "ten", "10"},
        {"empty", "empty", ""},
        {"X ;note", "X", ";note"},
        {"  tabbed\t\tvalue\tmore", "tabbed", "value"},
        {"Port p1", "Port", "p1"},
    };
    for (const auto& c : cases) {
        define_run r = run_define(st, env, c.operands);
        EXPECT_FALSE(r.aborted) << c.operands;
        EXPECT_EQ(r.warning, "") << c.operands;
        EXPECT_EQ(expansion(st, c.name), c.text) << c.operands;
    }
    // Neither another letter case nor a mere beginning of a name matches: "te" does not pick up
    // "ten".
    EXPECT_EQ(expansion(st, "port"), "<none>");                 // exact case without -c
    EXPECT_EQ(expansion(st, "te"), "<none>");
}

TEST(Defines, CaseFoldingMatchesAnyCase) {
    unit_env env(0);
    assembler_state& st = env.st;
    st.case_fold = true;
    run_define(st, env, "Port p1");
    EXPECT_EQ(expansion(st, "PORT"), "p1");
    // The second definition is refused because "port" and "Port" are now one name, the same rule
    // that the expansion above follows.
    EXPECT_TRUE(run_define(st, env, "port p2").aborted);
}

TEST(Defines, RefusalsKeepTheFirstAndWarnOnSourceLines) {
    unit_env env(0);
    assembler_state& st = env.st;
    st.line_number = 4;
    EXPECT_FALSE(run_define(st, env, "speed fast").aborted);
    define_run again = run_define(st, env, "speed slow");
    EXPECT_TRUE(again.aborted);
    EXPECT_EQ(again.warning, "!W test.s(4): cannot redefine definition speed\n");
    EXPECT_EQ(expansion(st, "speed"), "fast");

    // The built-in check ignores letter case and covers undotted directives and attributes as well
    // as mnemonics. The message repeats the name as it was typed.
    for (const char* builtin : {"MOV 1", "org 2", "Area 3", "abs 4"}) {
        define_run r = run_define(st, env, builtin);
        EXPECT_TRUE(r.aborted) << builtin;
        // Takes the characters up to the blank, so every entry of the list must contain one.
        std::string name(builtin, std::strchr(builtin, ' '));
        EXPECT_EQ(r.warning, "!W test.s(4): cannot redefine builtin symbol " + name + "\n");
        EXPECT_EQ(expansion(st, name.c_str()), "<none>");
    }
    EXPECT_EQ(st.error_count, 0);

    st.line_number = 0;                              // a -D option: the driver reports
    define_run option = run_define(st, env, "speed other");
    EXPECT_TRUE(option.aborted);
    EXPECT_EQ(option.warning, "");
}

TEST(Defines, OnlyPassZeroDefines) {
    unit_env env(1);
    assembler_state& st = env.st;
    st.line_number = 2;
    define_run r = run_define(st, env, "late text");
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(expansion(st, "late"), "<none>");
    // Skipping the definition does not skip the operand check, so a malformed name aborts the
    // statement in later passes too.
    EXPECT_TRUE(run_define(st, env, "9bad text").aborted);      // the name is still read
}

// Needs the diagnostics for the count.
TEST(Defines, TextTooLongForTheBufferIsReported) {
    unit_env env(0);
    assembler_state& st = env.st;
    run_define(st, env, "big 1234567");
    // The definition had to be made in pass 0 and is still there in pass 3, where the error is
    // counted. Only the second expansion below may add to the count.
    st.pass = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(expansion(st, "big", 8), "1234567");              // the text and its NUL just fit
    EXPECT_EQ(expansion(st, "big", 7), "big");                  // too large: left unchanged
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st.error_count, 1);
    EXPECT_NE(err.find("internal error - define expansion too large for buffer"),
              std::string::npos) << err;
}

}  // namespace
