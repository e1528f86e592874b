// Shared fixture of the unit tests: the program's own state, reset by the function main uses,
// with the built-in names loaded, the implicit area current, and scratch output files.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.hpp"
#include "expr/expr.hpp"
#include "output/output.hpp"
#include "passes/passes.hpp"
#include "plain_passes.hpp"
#include "statements/statements.hpp"
#include "symbols/symbols.hpp"
#include "target/target.hpp"

struct unit_env {
    explicit unit_env(int pass = 3) {
        reset_assembler();
        asm_state.source_name = "test.s";
        asm_state.file_name = "test.s";
        asm_state.object_file.reset(std::tmpfile());
        asm_state.listing_file.reset(std::tmpfile());
        shortcuts_enabled = !plain_passes_tests();
        load_builtins();
        asm_state.pass = pass;
        switch_area(asm_state.area_list);
    }
    ~unit_env() { reset_assembler(); }
    unit_env(const unit_env&) = delete;
    unit_env& operator=(const unit_env&) = delete;

    // Points the cursor at a copy of the text in line_buffer, as the line loop does.
    void set_line(const char* text) {
        std::snprintf(asm_state.line_buffer, sizeof asm_state.line_buffer, "%s", text);
        asm_state.cursor = asm_state.line_buffer;
    }

    // Assembles one line as the line loop would and returns the line's code bytes as
    // upper-case hex pairs separated by blanks ("52 03").
    std::string assemble(const char* text) {
        set_line(text);
        clear_line_code();
        try {
            process_statement();
        } catch (const statement_abort&) {
        }
        return code_bytes();
    }

    static std::string code_bytes() {
        std::string out;
        char hex[4];
        for (int i = 0; i < line_code_count(); ++i) {
            std::snprintf(hex, sizeof hex, "%02X", line_code_bytes()[i]);
            if (!out.empty()) out += ' ';
            out += hex;
        }
        return out;
    }

    // Everything written to the object file so far.
    static std::string object_text() { return file_text(asm_state.object_file.get()); }
    static std::string listing_text() {
        flush_listing();
        return file_text(asm_state.listing_file.get());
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
