// Runs one fuzz input through the program exactly as a command line would, inside a private
// scratch folder, and checks what every run must deliver: a known exit status, both outputs
// after success, none after a failure, and an object file whose lines keep their grammar.
#include "harness.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/asmain.hpp"
#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include <trovix/trovix.hpp>

#include "library/command_line.hpp"
#include "symbols/symbols.hpp"
#include "util/util.hpp"

namespace {

// Option byte of fuzz_assemble, one bit per command-line choice.
enum : uint8_t {
    OPT_CASE = 0x01,        // -c
    OPT_DEBUG = 0x02,       // -g
    OPT_NO_TEXT = 0x04,     // -n
    OPT_DEFINE = 0x08,      // -D with the text up to the first newline after the option byte
    OPT_OUTPUT = 0x10,      // -o out.obj (listing out.lis)
    OPT_INCLUDE_DIR = 0x20, // -I sub, and the include file goes to sub/ instead of here
    OPT_TWICE_G = 0x40,     // a second -g
    OPT_RESPONSE = 0x80,    // the options and the file name come from a response file
};

constexpr size_t DEFINE_MAX = 300;   // the -D text is cut here
const char split_marker[] = "\n%%\n";

std::string scratch_dir;

void remove_scratch() {
    std::error_code ignored;
    if (chdir("/") == 0) std::filesystem::remove_all(scratch_dir, ignored);
}

// Every input runs in the same private folder, so relative names in a source (include files,
// "@-" response files that delete themselves) never reach anything outside it.
void enter_scratch() {
    if (!scratch_dir.empty()) return;
    // A memory file system when there is one: every run creates and removes a few files, and
    // on a disk that waits for the journal instead of running.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    if (const char* chosen = std::getenv("TROVIX_FUZZ_SCRATCH")) base = chosen;
    std::string tmpl = base + "/trovix-fuzz-XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data()) || chdir(dir.data()) != 0) {
        std::perror("trovix fuzz: scratch folder");
        std::abort();
    }
    scratch_dir = dir.data();
    mkdir("sub", 0755);
    mkdir("folder", 0755);   // an include naming a folder must be refused cleanly
    std::atexit(remove_scratch);
}

void write_file(const char* name, const char* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) {
        std::perror(name);
        std::abort();
    }
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

bool exists(const char* name) {
    struct stat info;
    return stat(name, &info) == 0;
}

std::string read_file(const char* name) {
    std::string text;
    if (std::FILE* f = std::fopen(name, "rb")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
    }
    return text;
}

[[noreturn]] void broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "trovix fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Number of " XX" byte fields after the record letter; -1 when the line is not of that shape.
int record_bytes(const std::string& line) {
    if (line.size() % 3 != 1) return -1;
    for (size_t i = 1; i < line.size(); i += 3) {
        if (line[i] != ' ' || !std::isxdigit(static_cast<unsigned char>(line[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(line[i + 2])) ||
            std::islower(static_cast<unsigned char>(line[i + 1])) ||
            std::islower(static_cast<unsigned char>(line[i + 2])))
            return -1;
    }
    return static_cast<int>(line.size() / 3);
}

// The object file's grammar: radix and header lines, the module line, symbol, area and debug
// lines, then text lines of at most 16 bytes each followed by its relocation line.
void check_object(const std::string& text) {
    if (text.empty() || text.back() != '\n') broken("object file does not end with a line end");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (lines.size() < 2 || lines[0] != "XH") broken("object file lacks the radix line");
    unsigned areas, globals;
    char tail;
    if (std::sscanf(lines[1].c_str(), "H %X areas %X global symbols%c", &areas, &globals, &tail) != 2)
        broken("bad header line", lines[1]);
    bool in_code = false;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.compare(0, 1, "T") == 0) {
            int n = record_bytes(l);
            if (n < 2 || n > 16) broken("bad text line", l);
            if (i + 1 >= lines.size() || lines[i + 1].compare(0, 1, "R") != 0)
                broken("text line without its relocation line", l);
            int r = record_bytes(lines[i + 1]);
            if (r < 4 || r > 16) broken("bad relocation line", lines[i + 1]);
            ++i;
            in_code = true;
            continue;
        }
        if (in_code) broken("header line after the code records", l);
        bool known = (i == 2 && l.compare(0, 2, "M ") == 0) || l.compare(0, 2, "S ") == 0 ||
                     l.compare(0, 2, "A ") == 0 || l.compare(0, 2, "db") == 0;
        if (!known) broken("unknown object line", l);
    }
}

std::string last_result;

// Standard output and error of a run go to files of the scratch folder, to be compared.
struct captured_streams {
    int saved_out, saved_err;
    captured_streams() {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out = dup(1);
        saved_err = dup(2);
        redirect(1, "run.out");
        redirect(2, "run.err");
    }
    ~captured_streams() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
    static void redirect(int fd, const char* name) {
        int file = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0) {
            std::perror(name);
            std::abort();
        }
        dup2(file, fd);
        close(file);
    }
};

struct run_files {
    const char* object;
    const char* listing;
};

// Checks the run's promises and removes what it left, so the next input starts alike.
void settle(int status, const run_files& out) {
    if (status != 0 && status != 1 && status != 12) broken("unexpected exit status", std::to_string(status));
    bool object = exists(out.object), listing = exists(out.listing);
    last_result = "status " + std::to_string(status) + "\n";
    if (status == 0) {
        if (!object || !listing) broken("a successful run is missing an output file");
        std::string text = read_file(out.object);
        check_object(text);
        last_result += text + "--\n" + read_file(out.listing);
    } else if (object || listing) {
        broken("a failed run left an output file behind");
    }
    std::remove(out.object);
    std::remove(out.listing);
}

// Cuts the input at the marker line: the part before it, and (if any) the part after it.
std::vector<std::string> split_parts(const char* data, size_t size, size_t limit) {
    std::vector<std::string> parts;
    std::string rest(data, size);
    size_t marker = sizeof split_marker - 1;
    while (parts.size() + 1 < limit) {
        size_t at = rest.find(split_marker);
        if (at == std::string::npos) break;
        parts.push_back(rest.substr(0, at + 1));   // the part keeps its last line end
        rest.erase(0, at + marker);
    }
    parts.push_back(rest);
    return parts;
}

}  // namespace

std::string fuzz_last_result() { return last_result; }

namespace {

// The run of these arguments through the library, in memory, with the source and include
// file given as texts and the facts of the run kept: what it gives, as settle records it.
std::string library_result(std::vector<std::string> args, const std::vector<std::string>& parts, bool in_sub) {
    std::string program = "trovix";
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    trovix::options o;
    std::string printed;
    const int parsed = trovix::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), o, printed);
    if (parsed != -1) return "";   // a refused command line: nothing assembled to compare
    trovix::sources texts;
    texts.add("in.s", parts[0]);
    if (parts.size() > 1) texts.add(in_sub ? "sub/inc.s" : "inc.s", parts[1]);
    trovix::run_facts facts;
    trovix::run_controls controls;
    controls.facts = &facts;
    std::string printed_out, printed_err;
    const trovix::result r = trovix::assemble(
        o, texts, trovix::output_mode::memory,
        [&](const trovix::diagnostic& d) {
            (d.standard_output ? printed_out : printed_err) += trovix::render(d, o.gnu_messages, o.program_name);
        },
        controls);
    std::string out = "status " + std::to_string(r.status) + "\n";
    if (r.status == 0) out += r.object + "--\n" + r.listing;
    out += "-- stdout\n" + printed_out + "-- stderr\n" + printed_err;
    // Every place the facts name is one of the run's files, every index within its list.
    for (const trovix::use_fact& u : facts.uses)
        if (u.symbol >= facts.symbols.size() || u.at.file >= facts.files.size()) broken("a use out of its lists");
    for (const trovix::line_fact& l : facts.lines)
        if (l.bytes_at + l.byte_count > facts.bytes.size() || l.area >= facts.areas.size())
            broken("a line fact out of its lists");
    return out;
}

}  // namespace

// The argument vector of a run: the program name, the arguments, the closing null entry.
static std::vector<char*> make_argv(std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// One whole run of the program with these arguments; last_result gets what it left: status,
// standard output and error, and after success both outputs.
static int run_captured(std::vector<std::string> args, const run_files& out) {
    std::string program = "trovix";
    std::vector<char*> argv = make_argv(program, args);
    int status;
    {
        captured_streams streams;
        status = trovix_main(static_cast<int>(argv.size() - 1), argv.data());
        remove_temporary_response_files();
    }
    settle(status, out);
    last_result += "-- stdout\n" + read_file("run.out") + "-- stderr\n" + read_file("run.err");
    std::remove("run.out");
    std::remove("run.err");
    return status;
}

int fuzz_assemble(const uint8_t* data, size_t size) {
    enter_scratch();
    const char* bytes = reinterpret_cast<const char*>(data);
    uint8_t options = size ? data[0] : 0;
    if (size) {
        ++bytes;
        --size;
    }

    std::string define;
    if (options & OPT_DEFINE) {
        size_t n = 0;
        while (n < size && n < DEFINE_MAX && bytes[n] != '\n' && bytes[n] != 0) ++n;
        define.assign(bytes, n);
        while (n < size && bytes[n] != '\n') ++n;   // the rest of a longer first line is dropped
        if (n < size) ++n;
        bytes += n;
        size -= n;
        // An argument beginning with '@' would be read as a response file: outside the source.
        if (!define.empty() && define[0] == '@') define[0] = '_';
        if (options & OPT_RESPONSE)
            for (char& c : define)
                if (c == '"' || std::isspace(static_cast<unsigned char>(c))) c = '_';
    }

    std::vector<std::string> parts = split_parts(bytes, size, 2);
    write_file("in.s", parts[0].data(), parts[0].size());
    std::remove("inc.s");
    std::remove("sub/inc.s");
    if (parts.size() > 1) {
        const char* inc = (options & OPT_INCLUDE_DIR) ? "sub/inc.s" : "inc.s";
        write_file(inc, parts[1].data(), parts[1].size());
    }

    std::vector<std::string> args;
    if (options & OPT_CASE) args.push_back("-c");
    if (options & OPT_DEBUG) args.push_back("-g");
    if (options & OPT_TWICE_G) args.push_back("-g");
    if (options & OPT_NO_TEXT) args.push_back("-n");
    if (options & OPT_DEFINE) {
        args.push_back("-D");
        args.push_back(define);
    }
    if (options & OPT_OUTPUT) {
        args.push_back("-o");
        args.push_back("out.obj");
    }
    if (options & OPT_INCLUDE_DIR) {
        args.push_back("-I");
        args.push_back("sub");
    }
    args.push_back("in.s");
    if (options & OPT_RESPONSE) {
        std::string text;
        for (const std::string& a : args) text += "\"" + a + "\"\n";
        write_file("args.rsp", text.data(), text.size());
        args.assign(1, "@args.rsp");
    }

    // The same run with the shortcuts between passes and with the plain passes: everything
    // they leave must be the same, to the byte.
    const bool alternate = options & OPT_OUTPUT;
    const run_files out = alternate ? run_files{"out.obj", "out.lis"} : run_files{"in.o", "in.lis"};
    int status = run_captured(args, out);
    const std::string with_shortcuts = last_result;
    // Through the library, the files given as texts and the facts of the run kept: the same.
    const std::string through_library = library_result(args, parts, options & OPT_INCLUDE_DIR);
    if (!through_library.empty() && through_library != with_shortcuts)
        broken("the library with the run's facts gives another result",
               "\n-- the program:\n" + with_shortcuts + "\n-- the library:\n" + through_library);
    args.insert(args.begin(), "--plain-passes");
    if (run_captured(args, out) != status || last_result != with_shortcuts)
        broken("the plain passes give another result",
               "\n-- with the shortcuts:\n" + with_shortcuts + "\n-- plain:\n" + last_result);
    return status;
}

int fuzz_response(const uint8_t* data, size_t size) {
    enter_scratch();
    uint8_t form = size ? data[0] : 0;
    const char* bytes = reinterpret_cast<const char*>(data) + (size ? 1 : 0);
    if (size) --size;

    // No '/' in the files: every name they give stays inside the scratch folder.
    std::string text(bytes, size);
    for (char& c : text)
        if (c == '/') c = '_';
    std::vector<std::string> parts = split_parts(text.data(), text.size(), 3);
    const char* names[] = {"r0", "r1", "r2"};
    for (size_t i = 0; i < 3; ++i) {
        if (i < parts.size()) write_file(names[i], parts[i].data(), parts[i].size());
        else std::remove(names[i]);
    }

    static const std::vector<std::vector<std::string>> forms = {
        {"@r0", "in.s"},
        {"@-r0", "in.s"},
        {"@", "r0", "-c"},
        {"-c", "@r1", "@r0", "@-r2"},
    };
    std::vector<std::string> args = forms[form % forms.size()];
    std::string program = "trovix";
    std::vector<char*> argv = make_argv(program, args);

    assembler_state st;
    int status = 0;
    try {
        int argc = static_cast<int>(argv.size() - 1);
        char** out = expand_response_files(st, &argc, argv.data());
        if (argc < 1 || !out || out[argc] != nullptr || std::strcmp(out[0], "trovix") != 0)
            broken("expanded vector is malformed");
        for (int i = 0; i < argc; ++i)
            if (!out[i]) broken("expanded vector has a hole");
    } catch (const run_stop& stop) {
        status = stop.status;
        if (status != 1) broken("response-file stop with status", std::to_string(status));
    }
    remove_temporary_response_files();
    return status;
}
