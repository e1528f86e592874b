// Shared fixture of the unit tests: the program's own state, reset by the function main uses,
// with the built-in names loaded, the implicit area current, and scratch output files.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/asmain.hpp"
#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include "library/command_line.hpp"
#include "expr/expr.hpp"
#include "output/output.hpp"
#include "passes/passes.hpp"
#include "plain_passes.hpp"
#include "statements/statements.hpp"
#include "symbols/symbols.hpp"
#include "target/target.hpp"

struct unit_env {
    // The run the test works in; tests take it as `st`, as the assembler's own functions do.
    assembler_state st;

    explicit unit_env(int pass = 3) {
        make_run_parts(st);
        st.source_name = "test.s";
        st.file_name = "test.s";
        st.object_file.reset(std::tmpfile());
        st.listing_file.reset(std::tmpfile());
        st.shortcuts_enabled = !plain_passes_tests();
        load_builtins(st, directive_rows, mnemonic_rows);
        st.pass = pass;
        switch_area(st, st.area_list);
    }
    ~unit_env() { reset_assembler(st); }
    unit_env(const unit_env&) = delete;
    unit_env& operator=(const unit_env&) = delete;

    // Points the cursor at a copy of the text in line_buffer, as the line loop does.
    void set_line(const char* text) {
        std::snprintf(st.line_buffer, sizeof st.line_buffer, "%s", text);
        st.cursor = st.line_buffer;
    }

    // Assembles one line as the line loop would and returns the line's code bytes as
    // upper-case hex pairs separated by blanks ("52 03").
    std::string assemble(const char* text) {
        set_line(text);
        clear_line_code(st);
        try {
            process_statement(st);
        } catch (const statement_abort&) {
        }
        return code_bytes();
    }

    std::string code_bytes() {
        std::string out;
        char hex[4];
        for (int i = 0; i < line_code_count(st); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", line_code_bytes(st)[i]);
            if (!out.empty()) out += ' ';
            out += hex;
        }
        return out;
    }

    // Everything written to the object file so far.
    std::string object_text() { return file_text(st.object_file.get()); }
    std::string listing_text() {
        flush_listing(st);
        return file_text(st.listing_file.get());
    }

    static std::string file_text(std::FILE* f) {
        std::fflush(f);
        long end = std::ftell(f);
        std::string s(static_cast<size_t>(end), '\0');
        std::rewind(f);
        size_t got = std::fread(s.data(), 1, s.size(), f);
        s.resize(got);
        std::fseek(f, 0, SEEK_END);
        return s;
    }
};
