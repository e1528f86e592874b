// The library's calls: one run in a record of its own, from options, with its texts and its
// messages where the caller wants them.
#include <utility>

#include <trovix/trovix.hpp>

#include "command_line.hpp"
#include "../passes/passes.hpp"
#include "../util/diagnostics.hpp"
#include "../util/facts.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"

namespace trovix {

int parse_command_line(int argc, char** argv, options& out) { return parse_options(argc, argv, out); }
int parse_command_line(int argc, char** argv, options& out, std::string& printed) {
    return parse_options(argc, argv, out, &printed);
}

result assemble(const options& o, const sources& files, output_mode mode,
                const std::function<void(const diagnostic&)>& handler) {
    return assemble(o, files, mode, handler, run_controls{});
}

result assemble(const options& o, const sources& files, output_mode mode,
                const std::function<void(const diagnostic&)>& handler, const run_controls& controls) {
    result r;
    assembler_state st;
    make_run_parts(st);
    std::unique_ptr<facts_state> facts;
    if (controls.facts) {
        *controls.facts = run_facts{};
        facts = std::make_unique<facts_state>(*controls.facts);
        st.facts = facts.get();
    }
    st.cancel = controls.cancel;
    st.memory_outputs = mode == output_mode::memory;
    if (!files.empty()) st.sources = &files;
    if (handler) st.on_diagnostic = handler;
    else st.on_diagnostic = [&r](const diagnostic& d) { r.diagnostics.push_back(d); };
    // Files written beside their names are removed again when a signal ends the process.
    if (mode == output_mode::files) {
        run_signals signals;
        r.status = run_options(st, o);
    } else {
        r.status = run_options(st, o);
        if (r.status == 0) {
            r.object = output_take_text(st.object_output);
            r.listing = output_take_text(st.listing_output);
            r.deps = deps_memory_text(st);
        }
    }
    r.cancelled = st.cancelled;
    if (facts) facts_finish(st, st.pass == 3 && !st.cancelled);
    return r;
}

}  // namespace trovix
