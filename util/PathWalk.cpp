#include "util/PathWalk.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace util {

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel's ELOOP limit
// No sticky world-writable folder at or above this one.
constexpr uid_t kNotShared = static_cast<uid_t>(-1);

bool Fail(std::string& error, int errorNumber) {
    error = std::strerror(errorNumber);
    return false;
}

bool Fail(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// A folder where anyone may add names but only remove their own, such as /tmp.
bool IsSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The kernel's rule for links, files and FIFOs in shared folders: another
// user may have planted them there.
bool TrustedInFolder(const struct stat& entry, const struct stat& folder) {
    return !IsSharedFolder(folder) || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid;
}

// For each folder of a walk, whom its names are judged against: the owner of
// the nearest sticky world-writable folder at or above it.
uid_t SharedOwner(const struct stat& folder, uid_t above) {
    return IsSharedFolder(folder) ? folder.st_uid : above;
}

// A folder that another user made (or was given) beneath a shared folder: that
// user decides what is inside it, links included, at every depth.
bool ForeignFolder(const struct stat& folder, uid_t sharedAbove) {
    return sharedAbove != kNotShared && folder.st_uid != geteuid() && folder.st_uid != sharedAbove;
}

// The shared owners of a folder and all its ancestors, the folder's own last,
// for a walk that starts there (a relative path, a folder the kernel opened).
bool SharedOwnersFromTop(int start, std::vector<uid_t>& owners, std::string& error) {
    std::vector<struct stat> chain;  // the folder first, "/" last
    UniqueFd folder(openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
        if (!folder)
            return Fail(error, errno);
        struct stat info {};
        if (fstat(folder.Get(), &info) != 0)
            return Fail(error, errno);
        if (!chain.empty() && chain.back().st_dev == info.st_dev && chain.back().st_ino == info.st_ino)
            break;  // ".." of "/" is "/" again
        chain.push_back(info);
        folder = UniqueFd(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    owners.clear();
    uid_t above = kNotShared;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (ForeignFolder(*it, above))
            return Fail(error, kRefusedForeignFolder);
        above = SharedOwner(*it, above);
        owners.push_back(above);
    }
    return true;
}

// Appends the components of path (a link's text) before those still to walk.
void PushComponents(std::string_view path, std::deque<std::string>& components) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    components.insert(components.begin(), parts.begin(), parts.end());
}

// The walk's position: the folder held open and the shared owners of it and
// of the folders above it (the walk goes back up on "..").
struct Position {
    UniqueFd folder;
    std::vector<uid_t> owners;

    bool Start(const char* where, std::string& error) {
        folder = UniqueFd(open(where, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return Fail(error, errno);
        return SharedOwnersFromTop(folder.Get(), owners, error);
    }

    // Moves into the folder `name` (already known to be one), or up on "..".
    bool Enter(const std::string& name, const struct stat& entry, std::string& error) {
        const bool up = name == "..";
        if (!up && ForeignFolder(entry, owners.back()))
            return Fail(error, kRefusedForeignFolder);
        UniqueFd next(openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return Fail(error, errno);
        folder = std::move(next);
        if (!up)
            owners.push_back(SharedOwner(entry, owners.back()));
        else if (owners.size() > 1)
            owners.pop_back();  // at "/", ".." stays
        return true;
    }
};

}  // namespace

bool WalkPath(const std::string& path, WalkedPath& target, std::string& error) {
    if (path.empty())
        return Fail(error, ENOENT);
    Position at;
    if (!at.Start(path[0] == '/' ? "/" : ".", error))
        return false;
    std::deque<std::string> components;
    PushComponents(path[0] == '/' ? std::string_view(path).substr(1) : std::string_view(path), components);
    int hops = 0;
    while (!components.empty()) {
        const std::string name = std::move(components.front());
        components.pop_front();
        const bool last = components.empty();
        if (!last && (name.empty() || name == "."))
            continue;
        if (last && (name.empty() || name == "." || name == ".."))
            return Fail(error, EISDIR);

        struct stat entry {};
        if (fstatat(at.folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last)
                return Fail(error, errno);
            target.folder = std::move(at.folder);
            target.name = name;
            target.exists = false;
            return true;
        }
        struct stat folderInfo {};
        if (fstat(at.folder.Get(), &folderInfo) != 0)
            return Fail(error, errno);
        const bool plantable =
            S_ISLNK(entry.st_mode) || (last && (S_ISREG(entry.st_mode) || S_ISFIFO(entry.st_mode)));
        if (plantable && !TrustedInFolder(entry, folderInfo))
            return Fail(error, S_ISLNK(entry.st_mode) ? kRefusedForeignLink : kRefusedForeignFile);

        if (S_ISLNK(entry.st_mode)) {
            if (++hops > kMaxLinkHops)
                return Fail(error, ELOOP);
            struct statfs fileSystem {};
            if (fstatfs(at.folder.Get(), &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) {
                // /proc/self/fd/1 and the like name an open file or folder,
                // not a path: only the kernel can follow them.
                if (!last) {
                    UniqueFd next(openat(at.folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (!next)
                        return Fail(error, errno);
                    at.folder = std::move(next);
                    if (!SharedOwnersFromTop(at.folder.Get(), at.owners, error))
                        return false;
                    continue;
                }
                UniqueFd opened(
                    openat(at.folder.Get(), name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
                if (!opened)
                    return Fail(error, errno);
                if (fstat(opened.Get(), &target.info) != 0)
                    return Fail(error, errno);
                target.folder = std::move(at.folder);
                target.name = name;
                target.exists = true;
                target.opened = std::move(opened);
                return true;
            }
            std::array<char, PATH_MAX> link{};
            const ssize_t length = readlinkat(at.folder.Get(), name.c_str(), link.data(), link.size());
            if (length < 0)
                return Fail(error, errno);
            if (static_cast<std::size_t>(length) >= link.size())
                return Fail(error, ENAMETOOLONG);
            std::string_view text(link.data(), static_cast<std::size_t>(length));
            if (text.empty())
                return Fail(error, ENOENT);
            if (text[0] == '/') {
                if (!at.Start("/", error))
                    return false;
                text.remove_prefix(1);
            }
            PushComponents(text, components);
            continue;
        }
        if (last) {
            target.folder = std::move(at.folder);
            target.name = name;
            target.exists = true;
            target.info = entry;
            return true;
        }
        if (!S_ISDIR(entry.st_mode))
            return Fail(error, ENOTDIR);
        if (!at.Enter(name, entry, error))
            return false;
    }
    return Fail(error, EISDIR);  // the path ended in a folder
}

}  // namespace util
