// Support library: response-file expansion of the command line, with the deletion of "@-" files
// at exit, and the internal consistency report with its support contact. The arguments are
// rewritten left to right from a stack of pending arguments, so each one is looked at once.
#include "util.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "ascii.hpp"

#if !defined(TROVIX_SUPPORT_EMAIL) || !defined(TROVIX_CHIP_SUPPORT_EMAIL)
#error "the support addresses are build settings: TROVIX_SUPPORT_EMAIL, TROVIX_CHIP_SUPPORT_EMAIL"
#endif

namespace {

constexpr int RESPONSE_LINE_SIZE = 8192;      // a response file is read 8191 characters at a time
constexpr int RESPONSE_MAX_ARGS = 512;        // arguments taken from one response file
// A response file that names itself would be expanded forever; nesting this deep means it does.
constexpr int RESPONSE_MAX_NESTING = 64;
constexpr int REPORT_LINE_SIZE = 128;         // the first line of the report file, line end included

const char toolchain_contact[] = "\"Tollberrow\" " TROVIX_SUPPORT_EMAIL "\n";
const char chip_contact[] = "\"Quenlor\" " TROVIX_CHIP_SUPPORT_EMAIL "\n";

// One expanded response file, and the file whose arguments named it (none on the command line).
struct response_origin {
    const response_origin* parent;
    int depth;                    // 1 for a file named on the command line
    bool identified;              // device and inode known
    dev_t device;
    ino_t inode;
};

struct pending_arg {
    char* text;
    const response_origin* origin;
};

// The "@-" files, in the order they were expanded; the list only grows. Its entries are due
// at process exit, so they do not come from the run memory that a reset gives back. The list
// belongs to the process, not to a run: the exit handler that deletes the files is the
// process's, and it sees no run. Runs in several threads may add to it at once, hence the lock.
struct temporary_file {
    temporary_file* next;
    char name[1];                 // the name is stored from here on
};
std::mutex temporaries_lock;                 // guards the three below
temporary_file* temporaries_head = nullptr;
temporary_file* temporaries_tail = nullptr;
bool deletion_registered = false;   // the exit handler is registered once per process

// Growable arrays from alloc_or_die. Superseded blocks stay with the run memory until a reset
// gives it back: with doubling they add up to less than the final block.
template <typename T>
struct grow_array {
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    void push(assembler_state& st, const T& item) {
        if (count == capacity) {
            size_t wanted = capacity ? capacity * 2 : 64;
            T* bigger = static_cast<T*>(alloc_or_die(st, wanted * sizeof(T)));
            if (count) std::memcpy(static_cast<void*>(bigger), items, count * sizeof(T));
            items = bigger;
            capacity = wanted;
        }
        items[count++] = item;
    }
    T pop() { return items[--count]; }
};

}  // namespace

// What the expansion and the report keep of a run.
struct util_state {
    std::string program_dir;   // argv[0] up to and including its last separator
    // Filled before they are read:
    char* table[RESPONSE_MAX_ARGS];        // the arguments of the response file being read
    char line[RESPONSE_LINE_SIZE];         // a piece of a response file as read
    char report_line[REPORT_LINE_SIZE];    // the contact line read from the report file
};

namespace {

util_state& U(assembler_state& st) { return unit_state(st.util); }

// Splits one piece of a response file into the argument table. The closing quote of a quoted
// argument is overwritten with a blank, so scanning resumes right after it.
void split_response_line(assembler_state& st, char* line, char** table, int* taken) {
    char* p = line;
    for (;;) {
        while (is_white(*p)) ++p;
        if (*p == '\0') return;
        if (*taken >= RESPONSE_MAX_ARGS) {
            if (st.gnu_messages) program_message(st, "error", "argument table overflow");
            else std::fputs("argument table overflow\n", stderr);
            stop_run(1);
        }
        char* end;
        if (*p == '"') {
            end = std::strchr(p + 1, '"');
            if (end) {
                table[(*taken)++] = copy_text(st, p + 1, static_cast<size_t>(end - p - 1));
                *end = ' ';
                p = end;
                continue;
            }
            end = p + std::strlen(p);   // an unclosed quote is kept, and the line end with it
        } else {
            end = p + 1;
            while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '"') ++end;
        }
        table[(*taken)++] = copy_text(st, p, static_cast<size_t>(end - p));
        p = end;
    }
}

// Reads the whole file into the table and returns the number of arguments. CRLF line ends read
// like LF ones, as in the source files.
int read_response_file(assembler_state& st, std::FILE* f, char** table) {
    char (&line)[RESPONSE_LINE_SIZE] = U(st).line;
    int taken = 0;
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') {
            line[len - 2] = '\n';
            line[len - 1] = '\0';
        } else if (len >= 1 && line[len - 1] == '\r') {
            int next = std::getc(f);
            if (next == '\n') line[len - 1] = '\n';
            if (next != EOF) std::ungetc(next, f);
        }
        split_response_line(st, line, table, &taken);
    }
    return taken;
}

// Refuses a file that is already being expanded further out, and nesting past the limit.
void check_nesting(assembler_state& st, const char* name, const response_origin* node) {
    if (node->depth > RESPONSE_MAX_NESTING) {
        if (st.gnu_messages)
            program_message(st, "error", "response file %s nested more than %d deep", name,
                            RESPONSE_MAX_NESTING);
        else
            std::fprintf(stderr, "response file %s nested more than %d deep\n", name,
                         RESPONSE_MAX_NESTING);
        stop_run(1);
    }
    if (!node->identified) return;
    for (const response_origin* up = node->parent; up; up = up->parent) {
        if (up->identified && up->device == node->device && up->inode == node->inode) {
            if (st.gnu_messages) program_message(st, "error", "response file %s names itself", name);
            else std::fprintf(stderr, "response file %s names itself\n", name);
            stop_run(1);
        }
    }
}

void remember_temporary(assembler_state& st, const char* name) {
    size_t len = std::strlen(name);
    auto* entry = static_cast<temporary_file*>(std::calloc(1, sizeof(temporary_file) + len));
    if (!entry) stop_out_of_memory(st);
    std::memcpy(entry->name, name, len + 1);
    const std::lock_guard<std::mutex> held(temporaries_lock);
    if (temporaries_tail) temporaries_tail->next = entry;
    else temporaries_head = entry;
    temporaries_tail = entry;
    if (!deletion_registered) {
        deletion_registered = true;
        std::atexit(remove_temporary_response_files);
    }
}

}  // namespace

void remove_temporary_response_files() {
    temporary_file* entry;
    {
        const std::lock_guard<std::mutex> held(temporaries_lock);
        entry = temporaries_head;
        temporaries_head = temporaries_tail = nullptr;   // a second call deletes nothing
    }
    while (entry) {
        std::remove(entry->name);
        temporary_file* next = entry->next;
        std::free(entry);
        entry = next;
    }
}

const char* program_directory(assembler_state& st) { return U(st).program_dir.c_str(); }

void util_reset(assembler_state& st) { U(st).program_dir.clear(); }

void set_program_directory(assembler_state& st, const char* invoked) {
    const char* sep = std::strrchr(invoked, '/');
    if (const char* back = std::strrchr(invoked, '\\'); back && (!sep || back > sep)) sep = back;
    U(st).program_dir.assign(invoked, sep ? static_cast<size_t>(sep - invoked + 1) : 0);
}

char** expand_response_files(assembler_state& st, int* argc, char** argv) {
    const char* invoked = *argc > 0 && argv[0] ? argv[0] : "";
    st.program_name = invoked;
    set_program_directory(st, invoked);

    bool any = false;
    for (int i = 1; i < *argc && !any; ++i) any = argv[i][0] == '@';
    if (!any) return argv;

    // Pending arguments are kept reversed, so the next one to look at is on top.
    grow_array<pending_arg> pending;
    for (int i = *argc - 1; i >= 1; --i) pending.push(st, {argv[i], nullptr});
    grow_array<char*> out;
    out.push(st, argv[0]);

    char** const table = U(st).table;
    bool expanded = false;
    while (pending.count) {
        pending_arg arg = pending.pop();
        if (arg.text[0] != '@') {
            out.push(st, arg.text);
            continue;
        }
        const bool temporary = arg.text[1] == '-';
        const char* name = arg.text + (temporary ? 2 : 1);
        char* name_arg = nullptr;   // the separate file-name argument of a lone "@" or "@-"
        if (*name == '\0') {
            if (!pending.count) {
                if (st.gnu_messages)
                    program_message(st, "error", "no response file named after %s", arg.text);
                else
                    std::fprintf(stderr, "no response file named after %s\n", arg.text);
                stop_run(1);
            }
            name_arg = pending.pop().text;
            name = name_arg;
        }
        file_ptr f(std::fopen(name, "r"));
        if (!f) {
            if (st.gnu_messages) program_message(st, "error", "can't open file %s", name);
            else std::fprintf(stderr, "can't open file %s\n", name);
            stop_run(1);
        }
        auto* node = static_cast<response_origin*>(alloc_or_die(st, sizeof(response_origin)));
        node->parent = arg.origin;
        node->depth = arg.origin ? arg.origin->depth + 1 : 1;
        struct stat info;
        if (fstat(fileno(f.get()), &info) == 0) {
            node->identified = true;
            node->device = info.st_dev;
            node->inode = info.st_ino;
        }
        check_nesting(st, name, node);
        int taken = read_response_file(st, f.get(), table);
        f.reset();

        // A file that gives nothing ends the expansion: its "@" argument stays, and so does
        // every later one, unexpanded.
        if (taken == 0) {
            if (!expanded) return argv;
            out.push(st, arg.text);
            if (name_arg) out.push(st, name_arg);
            while (pending.count) out.push(st, pending.pop().text);
            break;
        }
        for (int i = taken - 1; i >= 0; --i) pending.push(st, {table[i], node});
        if (temporary) remember_temporary(st, name);
        expanded = true;
    }
    out.push(st, nullptr);
    *argc = static_cast<int>(out.count - 1);
    return out.items;
}

// The report on one line, at the statement being assembled (or the whole run before the first).
static void internal_report_gnu(assembler_state& st, const char* condition, const char* unit, int line, const char* contact) {
    const char* fmt =
        "The compiler has failed an internal consistency check. This may be due to incorrect "
        "input or an internal error. Please report the information %s at %s(%d) to %s";
    if (st.line_number > 0) {
        fatal_report_at(st, st.file_name, st.line_number, fmt, condition, unit, line, contact);
    } else {
        program_message(st, "fatal error", fmt, condition, unit, line, contact);
    }
    std::fflush(stderr);
}

void report_internal_error(assembler_state& st, const char* condition, const char* unit, int line) {
    const char* contact = toolchain_contact;
    if (vrx_selects_chip_maker(std::getenv("VRX"))) {
        util_state& u = U(st);
        char (&report_line)[REPORT_LINE_SIZE] = u.report_line;
        contact = chip_contact;
        std::string path = u.program_dir + "ReportQuenlor.txt";
        if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            // An empty file gives an empty contact line.
            if (!std::fgets(report_line, sizeof report_line, f)) report_line[0] = '\0';
            std::fclose(f);
            contact = report_line;
        }
    }
    if (st.gnu_messages) {
        internal_report_gnu(st, condition, unit, line, contact);
        stop_run(1);
    }
    char text[1024];
    std::snprintf(text, sizeof text,
                  "!X The compiler has failed an internal consistency check. This may be due\n"
                  "  to incorrect input or an internal error. Please report the information\n"
                  "  %s at %s(%d) to %s",
                  condition, unit, line, contact);
    program_notice(st, trovix::diagnostic::kind::fatal, "internal consistency check failed", text);
    std::fflush(stderr);
    stop_run(1);
}

bool vrx_selects_chip_maker(const char* value) {
    if (!value) return false;
    const char* comma = std::strchr(value, ',');
    if (!comma) return false;
    const char* rest = comma + 1;
    return (rest[0] == 'v' || rest[0] == 'V') && (rest[1] == 'x' || rest[1] == 'X') && rest[2] == 0;
}
