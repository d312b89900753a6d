#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Helpers over the system's file calls that saving and loading share.
namespace chartfile {

// The path a message names: `file` made absolute, or as given where the
// current directory cannot be found.
std::filesystem::path shownPath(const std::filesystem::path& file);

// "Cannot create file "<shown>". <system text for error>"
std::string cannotCreateMessage(const std::filesystem::path& shown, int error);
// "Cannot open file "<shown>". <system text for error>"
std::string cannotOpenMessage(const std::filesystem::path& shown, int error);

// Writes all of `bytes` from the descriptor's offset on, however many calls it
// takes; false (errno set where the system set it) when a call fails or writes nothing.
bool writeAll(int fd, std::string_view bytes);

// One extended attribute of an open file, however large; nullopt with errno
// set when it cannot be read. A descriptor opened with O_PATH is read
// through its /proc/self/fd entry.
std::optional<std::string> extendedAttribute(int fd, const char* name);
// The names of a file's extended attributes (ACLs among them), each ended by a NUL.
std::optional<std::string> extendedAttributeNames(int fd);

}  // namespace chartfile
