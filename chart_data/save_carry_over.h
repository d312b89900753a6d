#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace chartfile::saving {

// A file's chattr flags: 0 where the file system has none, nullopt when they cannot be read.
std::optional<int> flagsOf(int fd);
// The chattr flags of the directory; 0 where it has none or they cannot be read.
int directoryFlags(int directory);

// Gives the new file, while still empty, the old one's flags and project;
// false when it cannot be done exactly.
bool carryFlags(int fd, int oldFd);
// Gives the new file the old one's owner, group, extended attributes and mode;
// false when any of it cannot be carried over exactly.
bool carryOver(int fd, int oldFd, const struct stat& old);
// Gives a new file what creating it with 0666 in `directory` would have given it.
bool takeNewFileMode(int fd, int directory);

}  // namespace chartfile::saving
