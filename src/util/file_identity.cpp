// Which file a name leads to, so that two names of one file are told apart from two files: the
// file itself when it exists (a hard link or "./p.o" is the same file), else the folder it
// would be made in together with its last component.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"

namespace {

void take_stat(file_identity& id, const struct stat& info) {
    id.known = true;
    id.exists = true;
    id.regular = S_ISREG(info.st_mode);
    id.directory = S_ISDIR(info.st_mode);
    id.dev = info.st_dev;
    id.ino = info.st_ino;
}

}  // namespace

file_identity identify_file(const char* name) {
    file_identity id;
    struct stat info;
    if (stat(name, &info) == 0) {
        take_stat(id, info);
        return id;
    }
    id.known = true;
    const char* slash = std::strrchr(name, '/');
    std::string folder = slash ? std::string(name, static_cast<size_t>(slash - name) + 1) : ".";
    id.leaf = slash ? slash + 1 : name;
    if (stat(folder.c_str(), &info) == 0) {
        id.dev = info.st_dev;
        id.ino = info.st_ino;
    } else {
        id.leaf = name;   // no folder to tell it by: the name alone
    }
    return id;
}

file_identity identify_stream(std::FILE* f) { return identify_fd(f ? fileno(f) : -1); }

file_identity identify_stat(const struct stat& info) {
    file_identity id;
    take_stat(id, info);
    return id;
}

file_identity identify_fd(int fd) {
    file_identity id;
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0) take_stat(id, info);
    return id;
}

// Devices and pipes are shared harmlessly (-o /dev/null --deps /dev/null): writing one never
// destroys what the other holds.
bool same_file(const file_identity& a, const file_identity& b) {
    if (!a.known || !b.known || a.exists != b.exists) return false;
    if (a.exists) return a.regular && a.dev == b.dev && a.ino == b.ino;
    return a.dev == b.dev && a.ino == b.ino && a.leaf == b.leaf;
}
