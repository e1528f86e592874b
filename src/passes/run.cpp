// The run: start-up from its options (the files named and opened, the built-in names), the
// pass loop with its per-pass reset and per-line loop, and the outputs committed. A failed run
// leaves no output file behind, so a build tool never takes a half-written object for up to
// date.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "passes.hpp"
#include "../util/diagnostics.hpp"
#include "../util/facts.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"
#include "../target/target.hpp"
#include "../util/util.hpp"

namespace {

// Repeated runs of pass 1 are bounded, so that xcall/xjmp sizes that keep changing are
// reported, not looped on; the bound grows with the source, so that sizes that settle always
// do. While forms only turn long, every run that changes the count turns one more long: a run
// of pass 1 is repeated at most once for every xcall/xjmp it met (a chain of n, each turning
// long only after the next one has, runs n + 1 times). A source whose macros do much work is
// also bounded by that work: all repetitions together may take what pass 0's expansions took
// times the repetitions, up to 2 Mi statements of work or 4096 for every line of the source,
// so that a few lines expanding to many xcall/xjmp stop in a fraction of a second when they
// do not settle.
constexpr long REPEAT_WORK_LIMIT = 1L << 21;
constexpr long REPEAT_WORK_PER_SOURCE_LINE = 4096;

// What the pass loop knows of the xcall/xjmp of the runs of pass 1: the form each took in the
// run before, by its place in the run, and where the one whose form changed last in this run
// stands, for the message at the bound. A run over the layout list reads no line: pass 0,
// which recorded the list, noted where each stood.
struct xbranch_site {
    int line;
    uint32_t file;   // in site_files
};
struct xbranch_history {
    std::vector<uint8_t> long_forms;   // 1: long in the run before
    std::vector<xbranch_site> sites;   // of pass 0, while it records the layout list
    std::vector<std::string> site_files;
    uint32_t met = 0;                  // xcall/xjmp met in this run
    bool reading_source = true;        // the run reads its lines (not the layout list)
    long changed = -1;                 // place of the last one whose form changed
    bool changed_call = false;         // it is an xcall
    int changed_line = 0;
    char changed_file[FILE_NAME_MAX + 1] = {};
};

}  // namespace

// What the run keeps besides its record: the outputs as start-up found them, and the pass
// loop's view of the xcall/xjmp.
struct run_loop_state {
    xbranch_history xbranches;
    // What the object and listing names led to at start-up, before anything was written: an
    // include file that is one of them is refused (it would be replaced), and spared.
    struct { file_identity object, listing; } output_identities;
    std::string name_buffer;   // the shared result of replace_extension
    // A line with no statement is listed as the line before it left the listing form, also
    // the first line of a pass: a run over the layout list leaves it as pass 0 did.
    int form_after_lines = LIST_NONE;
    // Both outputs are written a line at a time in pass 3; large blocks keep that cheap.
    char object_buffer[1 << 16], listing_buffer[1 << 16];
};

[[noreturn]] void refuse_include_paths(assembler_state& st) {
    if (st.gnu_messages) {
        program_message(st, "error", "too many include paths (-I): at most %d", MAX_INCLUDE_PATHS);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Too many include paths. Maximun %d.\n", MAX_INCLUDE_PATHS);
        program_notice(st, trovix::diagnostic::kind::error, "too many include paths", text);
    }
    stop_run(1);
}

namespace {

run_loop_state& A(assembler_state& st) { return unit_state(st.run_loop); }


// A failed run leaves neither its new files nor the outputs of an earlier run, which make would
// take as up to date; devices, pipes and spared inputs stay.
void remove_outputs(assembler_state& st) {
    st.object_file.reset();
    st.listing_file.reset();
    output_discard(st.object_output, true);
    output_discard(st.listing_output, true);
}

// Source, object, listing and dependency file are four files: an output that is another of
// them would destroy it when opened for writing, or be written over by it. Checked before any
// output is created or truncated.
void refuse_shared_files(assembler_state& st, const file_identity& object, const file_identity& listing) {
    const char* source = st.source_name.c_str();
    const bool listed = !st.listing_name.empty();
    for (const file_identity* output : {&object, &listing}) {
        if (same_file(*output, st.source_identity)) {
            asm_error_at(st, source, 0, "output file %s is the source file",
                         (output == &object ? st.object_name : st.listing_name).c_str());
            stop_run(1);
        }
    }
    if (listed && same_file(object, listing)) {
        asm_error_at(st, source, 0, "object file %s and listing file %s are the same file",
                     st.object_name.c_str(), st.listing_name.c_str());
        stop_run(1);
    }
    deps_check_name(st, object, listing);
}

void check_name_length(assembler_state& st, const std::string& name) {
    if (name.size() > static_cast<size_t>(FILE_NAME_MAX)) {
        asm_error_at(st, st.source_name.c_str(), 0,
                     "output file name longer than %d characters", FILE_NAME_MAX);
        stop_run(1);
    }
}

}  // namespace

// -D options act after the whole command line is scanned, in their order, so that their
// names are hashed with the final -c setting.
void apply_defines(assembler_state& st, const std::vector<std::string>& defines) {
    for (const std::string& arg : defines) {
        size_t colon = arg.find(':');
        if (colon == std::string::npos) {
            asm_error_at(st, "", 0, "missing value for -D%s", arg.c_str());
            continue;
        }
        std::string text = arg;
        text[colon] = ' ';
        st.cursor = text.c_str();
        try {
            define_statement(st);
        } catch (const statement_abort&) {
            asm_error_at(st, "", 0, "cannot define -D%s", arg.c_str());
        }
    }
    st.cursor = "";
}

namespace {
void take_debug_prefix_map(assembler_state& st, const char* map) {
    const char* equals = std::strchr(map, '=');
    if (!equals || equals == map) st.bad_prefix_maps.emplace_back(map);
    else st.debug_prefix_maps.emplace_back(std::string(map, equals), equals + 1);
}

// Reported as the --defsym options are, every bad one, before anything is assembled.
void check_prefix_maps(assembler_state& st) {
    for (const std::string& bad : st.bad_prefix_maps)
        asm_error_at(st, "", 0, "OLD=NEW expected in --debug-prefix-map %s", bad.c_str());
    if (!st.bad_prefix_maps.empty()) stop_run(1);
}

// The options into the run's record, as reading them from a command line would have set it.
void apply_options(assembler_state& st, const trovix::options& o) {
    st.program_name = o.program_name;
    set_program_directory(st, o.program_name.c_str());
    if (o.plain_passes) shortcuts_turn_off(st);
    st.gnu_messages = o.gnu_messages;
    st.warn_range = o.warn_range;
    st.warn_undefined = o.warn_undefined;
    st.no_warn = o.no_warn;
    st.no_warn_text_data = o.no_warn_text_data;
    st.fatal_warnings = o.fatal_warnings;
    st.case_fold = o.case_fold;
    st.debug_info = o.debug_info;
    st.no_dummy_text = o.no_dummy_text;
    if (o.include_paths.size() > static_cast<std::size_t>(MAX_INCLUDE_PATHS)) refuse_include_paths(st);
    for (std::string dir : o.include_paths) {
        if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
        st.include_paths.push_back(std::move(dir));
    }
    st.object_name = o.object;
    if (!o.deps.empty()) deps_request(st, o.deps.c_str());
    if (!o.deps_target.empty()) deps_request_target(st, o.deps_target.c_str());
    for (const trovix::options::constant& c : o.constants)
        defsym_request_as(st, c.definition.c_str(), c.option.c_str(), c.argument.c_str());
    for (const std::string& map : o.debug_prefix_maps) take_debug_prefix_map(st, map.c_str());
}

// The run from its options: the files named and opened, the outputs made, the built-in names.
void start_up(assembler_state& st, const trovix::options& o) {
    apply_options(st, o);
    apply_defines(st, o.text_defines);
    const char* source_argument = o.source.c_str();

    // "-" is standard input; it has no name to derive the object's from.
    st.source_is_stdin = std::strcmp(source_argument, "-") == 0;
    st.source_name = st.source_is_stdin ? STDIN_SOURCE_NAME : source_argument;
    st.file_name = st.source_name.c_str();
    if (st.source_is_stdin && st.object_name.empty()) {
        asm_error_at(st, st.file_name, 0,
                     "a source read from standard input needs an object file name (-o)");
        stop_run(1);
    }
    if (!st.source_is_stdin) add_source_directory(st, st.source_name.c_str());

    open_source(st);

    if (st.object_name.empty())
        st.object_name = replace_extension(st, st.source_name.c_str(), ".o");
    // An object that is a device or a pipe (-o /dev/null) gives no name for a listing beside
    // it: none is written.
    // Outputs kept in memory stand for no file.
    const file_identity object =
        st.memory_outputs ? file_identity{} : identify_file(st.object_name.c_str());
    if (!o.listing.empty())
        st.listing_name = o.listing;
    else if (!o.no_listing && (!object.exists || object.regular))
        st.listing_name = replace_extension(st, st.object_name.c_str(), ".lis");
    check_name_length(st, st.object_name);
    check_name_length(st, st.listing_name);
    A(st).output_identities.object = object;
    if (!st.listing_name.empty() && !st.memory_outputs)
        A(st).output_identities.listing = identify_file(st.listing_name.c_str());
    refuse_shared_files(st, A(st).output_identities.object, A(st).output_identities.listing);

    // The new files are made now, so that an output that cannot be made stops the run before
    // any pass; nothing is written to them before the last pass.
    st.object_file.reset(
        st.memory_outputs ? output_open_memory(st.object_output, st.object_name.c_str())
                          : output_open(st.object_output, st.object_name.c_str(),
                                        A(st).output_identities.object, st.shortcuts_enabled));
    if (!st.object_file) {
        asm_error_at(st, st.source_name.c_str(), 0, "cannot create output file %s\n",
                     st.object_name.c_str());
        stop_run(1);
    }
    // Both outputs are written a line at a time in pass 3; large blocks keep that cheap.
    // (A stream into memory keeps its own buffer.)
    if (!st.memory_outputs)
        std::setvbuf(st.object_file.get(), A(st).object_buffer, _IOFBF, sizeof A(st).object_buffer);
    if (!st.listing_name.empty()) {
        const char* name = st.listing_name.c_str();
        st.listing_file.reset(st.memory_outputs
                                  ? output_open_memory(st.listing_output, name)
                                  : output_open(st.listing_output, name,
                                                A(st).output_identities.listing, st.shortcuts_enabled));
        if (!st.listing_file) {
            uncounted_error(st, st.file_name, 0, "cannot open '%s' for output\n", name);
            stop_run(1);
        }
        if (!st.memory_outputs)
            std::setvbuf(st.listing_file.get(), A(st).listing_buffer, _IOFBF,
                         sizeof A(st).listing_buffer);
    }

    const char* base = st.source_name.c_str();
    if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
    else if (const char* backslash = std::strrchr(base, '\\')) base = backslash + 1;
    std::snprintf(st.module_name, sizeof st.module_name, "%s", base);

    load_builtins(st, directive_rows, mnemonic_rows);
    if (st.no_dummy_text) st.area_list = nullptr;
    defsym_check(st);
    check_prefix_maps(st);
}

// The start state of every pass, in the order the fields are reset.
void reset_pass(assembler_state& st) {
    st.if_skip = 0;
    st.if_depth = 0;
    st.if_cond[0] = 0;
    st.if_saved_skip[0] = 0;
    st.line_number = 0;
    st.source_lines = 0;
    st.file_name = st.source_name.c_str();
    close_include_files(st);
    rewind_source(st);
    for (area_record* a = st.area_list; a; a = a->next) {
        a->size = 0;
        a->saved_drift = 0;
    }
    st.label_drift = 0;
    st.dot->value = 0;
    // With -n every pass starts as pass 0 does, with no current area until the first .area.
    st.dot->area = st.no_dummy_text ? nullptr : st.area_list;
    target_pass_reset();
    st.temp_scope = nullptr;
    st.open_section = nullptr;
    st.open_literal = nullptr;
    st.macro_instr_count = 0;
    st.ifdef_next = 0;
}

void run_lines(assembler_state& st) {
    while (read_line(st)) {
        const bool expanded = in_expansion(st);
        if (!expanded) {
            st.line_number++;
            st.source_lines++;
            st.macro_instr_count = 0;
        }
        clear_line_code(st);
        st.cursor = st.line_buffer;
        if (__builtin_expect(st.line_too_long, 0)) {
            refuse_long_line(st);
        } else {
            try {
                process_statement(st);
            } catch (const statement_abort&) {
                // what the statement had done stays
                if (expanded) add_expansion_work(st, ABANDONED_STATEMENT_WORK);
            }
        }
        if (st.pass == 3) {
            write_listing_line(st);
            if (facts_wanted(st)) note_line(st);
        }
        // What the line did, for the layout list pass 0 records.
        if (st.effects.count != 0) take_line_effects(st);
    }
}

void end_of_pass_checks(assembler_state& st) {
    if (st.if_skip || st.if_depth) asm_error(st, ".if/.else/.endif mismatched");
    if (st.open_section) asm_error(st, "Unmatched .SECTION directive");
    if (st.open_literal) asm_error(st, "Unmatched .LITERAL directive");
}

// One run of a pass that reads the source, then the end of the pass.
void run_pass(assembler_state& st, int pass) {
    begin_pass(st, pass);
    A(st).xbranches.met = 0;
    A(st).xbranches.changed = -1;
    A(st).xbranches.reading_source = true;
    run_record_begin(st);
    run_lines(st);
    run_record_end(st);
    // A line with no statement is listed as the line before it left the listing form, also
    // the first line of a pass: a run over the layout list leaves it as pass 0 did.
    A(st).form_after_lines = st.listing_form;
    switch_area(st, st.dot->area);
    end_of_pass_checks(st);
}

// A run of pass 1 over the layout list: the pass loop learns what it chose; the first run
// makes the -g line records, as the first run of pass 1 does.
void layout_pass1(assembler_state& st, layout_list& list) {
    const layout_outcome run = layout_once(list);
    ++st.shortcut_stats.layout_runs;
    st.long_branch_count = run.long_forms;
    xbranch_history& x = A(st).xbranches;
    x.met = run.met;
    x.changed = run.changed;
    x.changed_call = run.changed_call;
    x.reading_source = false;
    x.changed_file[0] = 0;
    if (st.pass1_repeats == 0) layout_debug_lines_into(st, list);
}

// Pass 2 over the layout list: the tables, the areas and the location as the run leaves them.
void layout_pass2(assembler_state& st, layout_list& list) {
    begin_pass(st, 2);
    const layout_outcome run = layout_once(list);
    ++st.shortcut_stats.layout_runs;
    layout_run_into(st, list, run.long_forms);
    layout_debug_directives_into(st, list);
    st.listing_form = A(st).form_after_lines;
    end_of_pass_checks(st);
}

// How many times a run of pass 1 may be repeated, after one that met `met` xcall/xjmp, given
// the work of pass 0's expansions and the lines it read.
long repetition_bound(assembler_state& st, long pass0_work, long pass0_lines) {
    long bound = A(st).xbranches.met;
    if (pass0_work > 0)
        bound = std::min(bound, std::max(REPEAT_WORK_LIMIT,
                                         REPEAT_WORK_PER_SOURCE_LINE * pass0_lines) / pass0_work);
    return bound;
}

[[noreturn]] void refuse_unsettled_sizes(assembler_state& st) {
    const char* file = nullptr;
    int line = 0;
    if (A(st).xbranches.changed >= 0 && A(st).xbranches.changed_file[0]) {
        file = A(st).xbranches.changed_file;
        line = A(st).xbranches.changed_line;
    } else if (A(st).xbranches.changed >= 0 &&
               static_cast<size_t>(A(st).xbranches.changed) < A(st).xbranches.sites.size()) {
        const xbranch_site& site = A(st).xbranches.sites[static_cast<size_t>(A(st).xbranches.changed)];
        file = A(st).xbranches.site_files[site.file].c_str();
        line = site.line;
    }
    if (file)
        asm_error_at(st, file, line,
                     "sizes of xcall/xjmp did not settle after %d repetitions of pass 1: "
                     "this %s changed its form last",
                     st.pass1_repeats, A(st).xbranches.changed_call ? "xcall" : "xjmp");
    else
        asm_error_at(st, st.source_name.c_str(), 0,
                     "sizes of xcall/xjmp did not settle after %d repetitions of pass 1",
                     st.pass1_repeats);
    stop_run(1);
}

// Pass 0; pass 1 until two runs in a row choose the same number of long xcall/xjmp forms (the
// first run is compared with 0), at most repetition_bound times again; pass 2; pass 3. The
// runs of pass 1 and pass 2 walk the layout list of pass 0 when it holds the whole pass.
void run_passes(assembler_state& st) {
    run_pass(st, 0);
    const long pass0_work = expansion_work(st), pass0_lines = st.source_lines;
    layout_list_ptr list = take_layout_list(st);
    for (;;) {
        if (list) layout_pass1(st, *list);
        else run_pass(st, 1);
        if (st.long_branch_count == st.prev_long_branch_count) break;
        if (st.pass1_repeats >= repetition_bound(st, pass0_work, pass0_lines)) refuse_unsettled_sizes(st);
        st.prev_long_branch_count = st.long_branch_count;
        st.pass1_repeats++;
    }
    if (list && st.pass1_repeats > 0) layout_debug_lines_into(st, *list);
    if (list) layout_pass2(st, *list);
    else run_pass(st, 2);
    list.reset();
    run_pass(st, 3);
    reserve_record(st, FLUSH_RECORD, FLUSH_RECORD);   // more than a record holds: writes the last one
    flush_listing(st);
}

// Writing, flushing and closing can fail (a full disk, the file size limit): that is an error
// like any other.
void close_output(assembler_state& st, pending_output& out, file_ptr& file) {
    if (!output_close(out, file))
        asm_error_at(st, st.source_name.c_str(), 0, "cannot write output file %s: %s",
                     out.name.c_str(), std::strerror(errno));
}

void commit_output(assembler_state& st, pending_output& out) {
    if (!output_commit(out))
        asm_error_at(st, st.source_name.c_str(), 0, "cannot write output file %s: %s",
                     out.name.c_str(), std::strerror(errno));
}

// Every output is complete before any is renamed over its name, and the object comes last: a
// run ended in between leaves the old object, older than its source, for make to rebuild.
int run(assembler_state& st, const trovix::options& o) {
    start_up(st, o);
    run_passes(st);
    if (st.error_count == 0) {
        close_output(st, st.object_output, st.object_file);
        close_output(st, st.listing_output, st.listing_file);
    }
    if (st.error_count == 0) deps_write(st);
    if (st.error_count == 0) commit_output(st, st.listing_output);
    if (st.error_count == 0) deps_commit(st);
    if (st.error_count == 0) commit_output(st, st.object_output);
    if (st.error_count >= 1) {
        remove_outputs(st);
        return 1;
    }
    return 0;
}

}  // namespace

void note_xbranch_site(assembler_state& st) {
    const uint32_t place = A(st).xbranches.met++;
    if (!st.effects.wanted || place != A(st).xbranches.sites.size()) return;
    std::vector<std::string>& files = A(st).xbranches.site_files;
    if (files.empty() || files.back() != st.file_name)
        files.emplace_back(st.file_name);
    A(st).xbranches.sites.push_back({st.line_number, static_cast<uint32_t>(files.size() - 1)});
}

void note_xbranch_form(assembler_state& st, bool long_form, bool xcall) {
    const uint32_t place = A(st).xbranches.met++;
    // Pass 0 takes every one short.
    if (place == A(st).xbranches.long_forms.size()) A(st).xbranches.long_forms.push_back(0);
    uint8_t& before = A(st).xbranches.long_forms[place];
    if (before == long_form) return;
    before = long_form;
    A(st).xbranches.changed = place;
    A(st).xbranches.changed_call = xcall;
    if (A(st).xbranches.reading_source) {
        std::snprintf(A(st).xbranches.changed_file, sizeof A(st).xbranches.changed_file, "%s",
                      st.file_name);
        A(st).xbranches.changed_line = st.line_number;
    } else {
        A(st).xbranches.changed_file[0] = 0;
        A(st).xbranches.changed_line = 0;
    }
}

void begin_pass(assembler_state& st, int pass) {
    st.pass = pass;
    st.facts_now = st.facts != nullptr && pass == 3;
    st.long_branch_count = 0;
    scopes_begin_pass(st, pass);
    debug_begin_pass(st);
    // The header comes before the reset of the areas, so it shows the sizes of pass 2.
    if (pass == 3) {
        close_symbols(st);
        write_object_header(st);
    }
    reset_pass(st);
    if (!st.no_dummy_text) switch_area(st, area_find(st, "text"));
    defsym_begin_pass(st);
}

bool is_output_file(assembler_state& st, const file_identity& input) {
    return same_file(input, A(st).output_identities.object) ||
           same_file(input, A(st).output_identities.listing);
}

void spare_output(assembler_state& st, const file_identity& input) {
    if (same_file(input, A(st).output_identities.object)) st.object_output.removable = false;
    if (same_file(input, A(st).output_identities.listing)) st.listing_output.removable = false;
}

// The extension is the last component's, from its last '.': a '.' in a folder's name
// (v1.2/main) would put the output beside the folder, and the dots a component begins with
// (.hidden, ./-) belong to its name.
const char* replace_extension(assembler_state& st, const char* name, const char* ext) {
    A(st).name_buffer = name;
    const size_t slash = A(st).name_buffer.rfind('/');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    const size_t stem = A(st).name_buffer.find_first_not_of('.', leaf);
    const size_t dot = A(st).name_buffer.rfind('.');
    if (stem != std::string::npos && dot != std::string::npos && dot > stem)
        A(st).name_buffer.erase(dot);
    A(st).name_buffer += ext;
    return A(st).name_buffer.c_str();
}

void add_source_directory(assembler_state& st, const char* name) {
    const char* end = std::strrchr(name, '/');
    if (!end) end = std::strrchr(name, '\\');
    if (!end) end = std::strrchr(name, ':');
    if (!end) return;
    st.include_paths.emplace_back(name, static_cast<size_t>(end - name + 1));
}

int run_options(assembler_state& st, const trovix::options& o) {
    if (!st.source_input) make_run_parts(st);
    int status;
    try {
        status = run(st, o);
    } catch (const run_stop& stop) {
        status = stop.status;
    } catch (const std::bad_alloc&) {
        // Whichever allocation failed, in whichever pass: the run ends as alloc_or_die ends it.
        report_out_of_memory(st);
        status = 1;
    }
    if (status != 0) {
        remove_outputs(st);
        deps_discard(st);
    }
    return status;
}

void make_run_parts(assembler_state& st) {
    run_hooks& h = st.hooks;
    h.place_in_expansion = place_in_expansion;
    h.message_work = expansion_message_work;
    h.expansion_line = macro_next_line;
    h.source_bytes = serial_names_expected;
    h.include_ended = end_of_include;
    h.list_line = write_listing_line;
    h.eval_name = eval_name;
    h.name_term = name_term;
    make_source_input_part(st);
    make_symbol_index_part(st);
    make_symbol_table_part(st);
    make_local_labels_part(st);
    make_macros_part(st);
    make_defines_part(st);
    make_name_values_part(st);
    make_listing_part(st);
    make_debug_part(st);
    make_layout_part(st);
}

// A new record is a run at its start: what the old one held goes with it (the files it had
// open, its memory).
void reset_assembler(assembler_state& st) {
    if (st.source_input) {
        close_include_files(st);
        close_source(st);
    }
    st = assembler_state{};
    make_run_parts(st);
}
