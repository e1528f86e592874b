// The outputs of a run (object, listing, dependency file) are each written to a new file of
// their own beside their name and renamed over it only when the whole run has succeeded.
// Whatever ends a run, killed, out of room or racing another run, each name then holds the old
// file, the new complete file, or nothing: never a mix that make would take as up to date.
// A device or a pipe (-o /dev/null) has no folder entry to replace and is written as it is.
//
// A rebuild mostly writes what the name already holds. Replacing a file costs the file system
// more than writing it (the old blocks freed, the new ones allocated at once): so an earlier
// output is compared with the text as it comes, and the new file is begun only where they
// differ, with the part found the same copied into it. An output the same to its end is kept
// as it is, its time stamps set to now, so that make takes it as newer than its source.
//
// The endings that can be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT) remove the new files and
// then end the run as the signal would; SIGPIPE and SIGXFSZ are ignored while a run lasts, so
// that a write they stand for fails and is reported like a full disk.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"

namespace {

// The new files the signal handler removes: a fixed table, since the handler may neither
// allocate nor take a lock. A slot is claimed while a name is written into it and armed while
// its file exists under that name. The table and the signal records below belong to the
// process, not to a run: a signal is the process's and its handler sees no run, so it finds the
// new files of every run in the process here.
constexpr int TEMP_SLOTS = 64;
// The final name, then "." before its last component and ".XXXXXX.tmp" after it.
constexpr std::size_t TEMP_PATH_MAX = FILE_NAME_MAX + 16;
// A last component is cut to this much in the new file's name, so that the name stays within
// the 255 bytes a folder entry may have.
constexpr std::size_t TEMP_LEAF_MAX = 200;

enum slot_state : int { SLOT_FREE, SLOT_CLAIMED, SLOT_ARMED };
struct temp_slot {
    std::atomic<int> state{SLOT_FREE};
    // Given, so that the table is constant-initialised: zeroed memory, nothing written at start.
    char path[TEMP_PATH_MAX + 1] = {};
};
temp_slot temp_slots[TEMP_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
// New-file names made so far in the process: two runs of one process, in one folder in the
// same clock tick, must still not pick the same name.
std::atomic<uint64_t> temp_names_made{0};

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};

// What each of these signals did before the runs took it over.
struct sigaction ending_before[std::size(ending_signals)];
struct sigaction ignored_before[std::size(ignored_signals)];
int signals_taken = 0;   // runs that hold the handlers (runs at once in one process)
std::mutex signals_lock;   // held while a run takes or gives back the handlers

void remove_armed_temps() {
    for (temp_slot& slot : temp_slots)
        if (slot.state.load() == SLOT_ARMED) ::unlink(slot.path);
}

extern "C" void on_ending_signal(int sig) {
    const int saved_errno = errno;
    remove_armed_temps();
    // Then the signal as it would have been without the run: by default the process ends by
    // it, so the parent sees the signal. It is blocked while this handler runs and arrives
    // when the handler returns.
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (ending_signals[i] == sig) sigaction(sig, &ending_before[i], nullptr);
    std::raise(sig);
    errno = saved_errno;
}

// Signals held back while a new file is made and armed, or renamed and disarmed, so that the
// handler never removes a file under a name that is not, or no longer, this run's own.
class endings_held {
public:
    endings_held() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : ending_signals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~endings_held() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    endings_held(const endings_held&) = delete;
    endings_held& operator=(const endings_held&) = delete;

private:
    sigset_t before_;
};

int claim_slot() {
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        int expected = SLOT_FREE;
        if (temp_slots[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) return i;
    }
    return -1;
}

void free_slot(int& slot) {
    if (slot >= 0) temp_slots[slot].state.store(SLOT_FREE);
    slot = -1;
}

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Six characters of a name no other run is likely to pick; creating it exclusively makes sure.
void random_suffix(char* out) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t bits = mix((static_cast<uint64_t>(getpid()) << 32) ^
                        static_cast<uint64_t>(now.tv_nsec) ^
                        (static_cast<uint64_t>(now.tv_sec) << 20) ^
                        mix(temp_names_made.fetch_add(1)));
    for (int i = 0; i < 6; ++i, bits /= 62) out[i] = letters[bits % 62];
}

// "dir/.leaf.XXXXXX.tmp" for "dir/leaf"; false if it does not fit.
bool compose_temp_name(char* out, const char* name) {
    const char* slash = std::strrchr(name, '/');
    const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - name) + 1 : 0;
    const char* leaf = name + dir_len;
    const std::size_t leaf_len = std::min(std::strlen(leaf), TEMP_LEAF_MAX);
    if (dir_len + leaf_len + 12 > TEMP_PATH_MAX) return false;
    char* p = out;
    std::memcpy(p, name, dir_len);
    p += dir_len;
    *p++ = '.';
    std::memcpy(p, leaf, leaf_len);
    p += leaf_len;
    *p++ = '.';
    random_suffix(p);
    std::memcpy(p + 6, ".tmp", 5);
    return true;
}

// A new file beside the name, armed for the signal handler; -1 with errno set if none can be
// made.
int create_temp(pending_output& out, const char* name) {
    out.slot = claim_slot();
    // More new files at once than the handler's table holds (many runs on the threads of one
    // process): the new file is made all the same, and only a signal ending the process then
    // leaves it behind.
    char unarmed[TEMP_PATH_MAX + 1];
    char* path = out.slot >= 0 ? temp_slots[out.slot].path : unarmed;
    for (int tries = 0; tries < 100; ++tries) {
        if (!compose_temp_name(path, name)) {
            errno = ENAMETOOLONG;
            break;
        }
        endings_held held;
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (out.slot >= 0) temp_slots[out.slot].state.store(SLOT_ARMED);
            out.temp = path;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int saved = errno;
    free_slot(out.slot);
    errno = saved;
    return -1;
}

bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// The earlier output and the new text differ from `matched` on: the new file is made, with the
// part found the same copied into it from the earlier output.
bool diverge(pending_output& out) {
    const int fd = create_temp(out, out.name.c_str());
    if (fd < 0) return false;
    out.temp_fd = fd;
    char chunk[16384];
    for (off_t at = 0; at < out.matched;) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<off_t>(out.matched - at, static_cast<off_t>(sizeof chunk)));
        const ssize_t got = ::pread(out.old_fd, chunk, want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;   // the earlier output was cut meanwhile
            return false;
        }
        if (!write_all(fd, chunk, static_cast<std::size_t>(got))) return false;
        at += got;
    }
    ::close(out.old_fd);
    out.old_fd = -1;
    return true;
}

// The stream's writes: compared while the texts agree, then into the new file.
ssize_t compared_write(void* cookie, const char* data, std::size_t n) {
    pending_output& out = *static_cast<pending_output*>(cookie);
    std::size_t done = 0;
    char chunk[16384];
    while (out.temp_fd < 0 && done < n) {
        const std::size_t want = std::min(n - done, sizeof chunk);
        ssize_t got = 0;
        if (out.matched + static_cast<off_t>(want) <= out.old_size)
            got = ::pread(out.old_fd, chunk, want, out.matched);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(want) || std::memcmp(chunk, data + done, want) != 0) {
            if (!diverge(out)) return 0;
            break;
        }
        out.matched += static_cast<off_t>(want);
        done += want;
    }
    if (done < n && !write_all(out.temp_fd, data + done, n - done)) return 0;
    return static_cast<ssize_t>(n);
}

int compared_close(void* cookie) {
    pending_output& out = *static_cast<pending_output*>(cookie);
    if (out.temp_fd < 0) return 0;
    const int closed = ::close(out.temp_fd);
    out.temp_fd = -1;
    return closed;
}

// The stream over an earlier output that this run may keep; nullptr where there is none to
// compare with (a link, a file with other names, one that cannot be read).
std::FILE* open_compared(pending_output& out, const char* name) {
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        return nullptr;
    }
    out.old_fd = fd;
    out.old_size = info.st_size;
    const cookie_io_functions_t io = {nullptr, compared_write, nullptr, compared_close};
    std::FILE* f = fopencookie(&out, "w", io);
    if (!f) {
        ::close(fd);
        out.old_fd = -1;
    }
    return f;
}

}  // namespace

std::FILE* output_open(pending_output& out, const char* name, const file_identity& id,
                       bool keep_unchanged) {
    out = pending_output{};
    out.name = name;
    int fd;
    if (id.directory) {
        errno = EISDIR;
        return nullptr;
    }
    if (id.exists && !id.regular) {
        // A device or a pipe is written as it is and never removed.
        fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } else {
        // A file the user may not write keeps its protection: it is not replaced either.
        if (id.exists && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return nullptr;
        out.removable = true;
        if (keep_unchanged && id.exists) {
            // The new file would be made in the name's folder: one that may not be written is
            // found now, as it is when the new file is made at once.
            const char* slash = std::strrchr(name, '/');
            const std::string folder =
                slash ? std::string(name, static_cast<std::size_t>(slash - name) + 1) : ".";
            if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return nullptr;
            if (std::FILE* f = open_compared(out, name)) return f;
        }
        fd = create_temp(out, name);
    }
    if (fd < 0) {
        out.removable = false;
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        const int saved = errno;
        ::close(fd);
        output_discard(out, false);
        errno = saved;
    }
    return f;
}

std::FILE* output_open_memory(pending_output& out, const char* name) {
    out = pending_output{};
    out.name = name;
    out.memory = true;
    return open_memstream(&out.text, &out.text_size);
}

std::string output_take_text(pending_output& out) {
    std::string text = out.text ? std::string(out.text, out.text_size) : std::string();
    output_discard(out, false);
    return text;
}

bool output_close(pending_output& out, file_ptr& file) {
    std::FILE* f = file.release();
    if (!f) return true;
    // The cause of the first failure, for the message: a write that failed earlier left its
    // errno, as the calls that succeeded since leave it alone.
    int cause = 0;
    if (std::fflush(f) != 0 || std::ferror(f) != 0) cause = errno ? errno : EIO;
    if (std::fclose(f) != 0 && !cause) cause = errno;
    if (cause) {
        errno = cause;
        return false;
    }
    if (out.old_fd < 0) return true;
    // The new text was the same as the start of the earlier output all along.
    if (out.matched == out.old_size) {
        out.unchanged = true;
        return true;
    }
    if (!diverge(out)) {
        const int saved = errno;
        compared_close(&out);
        errno = saved;
        return false;
    }
    return compared_close(&out) == 0;
}

bool output_commit(pending_output& out) {
    if (out.unchanged) {
        // Kept: only its time stamps tell make it is new.
        const bool touched = futimens(out.old_fd, nullptr) == 0;
        const int cause = errno;
        ::close(out.old_fd);
        errno = cause;
        out.old_fd = -1;
        out.unchanged = false;
        return touched;
    }
    if (out.temp.empty()) return true;
    bool done;
    int cause;
    {
        endings_held held;
        done = std::rename(out.temp.c_str(), out.name.c_str()) == 0;
        cause = errno;
        if (done) free_slot(out.slot);
    }
    if (done) out.temp.clear();
    errno = cause;
    return done;
}

void output_discard(pending_output& out, bool remove_name) {
    if (out.memory) {
        std::free(out.text);
        out.text = nullptr;
        out.text_size = 0;
        return;
    }
    if (out.temp_fd >= 0) ::close(out.temp_fd);
    if (out.old_fd >= 0) ::close(out.old_fd);
    out.temp_fd = out.old_fd = -1;
    out.unchanged = false;
    if (!out.temp.empty()) {
        endings_held held;
        ::unlink(out.temp.c_str());
        free_slot(out.slot);
        out.temp.clear();
    }
    if (remove_name && out.removable) ::unlink(out.name.c_str());
    out.removable = false;
}

run_signals::run_signals() {
    // The first run to begin takes the handlers and the last to end gives them back; runs that
    // begin and end on other threads meanwhile wait, so that none saves a handler of its own.
    std::lock_guard<std::mutex> hold(signals_lock);
    if (signals_taken++ != 0) return;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = on_ending_signal;
    sigemptyset(&act.sa_mask);
    for (int sig : ending_signals) sigaddset(&act.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &ending_before[i]);
        // A signal the run was started to ignore (nohup, a background job) stays ignored.
        if (ending_before[i].sa_handler == SIG_IGN) continue;
        sigaction(ending_signals[i], &act, nullptr);
    }
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(ignored_signals); ++i)
        sigaction(ignored_signals[i], &ignore, &ignored_before[i]);
}

run_signals::~run_signals() {
    std::lock_guard<std::mutex> hold(signals_lock);
    if (--signals_taken != 0) return;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        if (ending_before[i].sa_handler != SIG_IGN)
            sigaction(ending_signals[i], &ending_before[i], nullptr);
    for (std::size_t i = 0; i < std::size(ignored_signals); ++i)
        sigaction(ignored_signals[i], &ignored_before[i], nullptr);
}
