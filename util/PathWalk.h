#pragma once

// Finds where a path leads without letting another local user steer the walk:
// the component by component resolution that safe file writing starts from.

#include <string>

#include <sys/stat.h>

#include "util/UniqueFd.h"

namespace util {

// The reasons a walk refuses a path, as they reach the user.
inline constexpr char kRefusedForeignLink[] =
    "Refused: a symbolic link owned by another user in a shared (sticky, world-writable) folder";
inline constexpr char kRefusedForeignFile[] =
    "Refused: the file belongs to another user and lies in a shared (sticky, world-writable) folder";
inline constexpr char kRefusedForeignFolder[] =
    "Refused: a folder owned by another user in a shared (sticky, world-writable) folder";

// What a path led to. The folder is held open, so that every later step acts
// in the same folder even when a component of its path is swapped.
struct WalkedPath {
    UniqueFd folder;
    std::string name;  // the last component, within folder
    bool exists = false;
    struct stat info {};  // when it exists
    // Set when the kernel had to open the target itself: a descriptor link
    // such as /proc/self/fd/1 names an open file, not a path.
    UniqueFd opened;
};

// Walks path one component at a time, as the kernel would, but where another
// user could have planted something on the way it goes no further:
// - a symbolic link (for a folder of the path or for the last name) in a
//   sticky world-writable folder such as /tmp is followed only when it is the
//   caller's own or the folder owner's (the kernel's protected-symlinks rule,
//   whatever the system's setting); so is an existing file or FIFO there;
// - a folder that belongs to another user (neither the caller nor the owner of
//   the shared folder) anywhere beneath a sticky world-writable folder is not
//   entered at all, so no link or folder that user made inside it is used,
//   however deep. A relative path's starting folder is judged the same way.
// Every step acts on the folder held open before, so nothing can be swapped
// under the walk. False and error set when the path is refused or fails; a
// missing last name is not an error (exists is false).
bool WalkPath(const std::string& path, WalkedPath& target, std::string& error);

}  // namespace util
