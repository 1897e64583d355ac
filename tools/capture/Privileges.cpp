/*
 * Takes the helper from the rights it was installed with down to CAP_NET_RAW alone, then to none,
 * using the raw capget and capset system calls with version 3 capability sets, which use two
 * 32-bit words. KeepOnlyCaptureRight reads the current sets, keeps the permitted set across the
 * return to the caller's ids with PR_SET_KEEPCAPS, then writes sets holding only CAP_NET_RAW, or
 * nothing if it was not permitted. DropCapabilities repeats the return to the caller's ids, clears
 * every set and turns on no-new-privileges. ClearEnvironment stands apart from both.
 */
#include "tools/capture/Privileges.h"

#include <cstdlib>
#include <cstring>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace capture {

namespace {

using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool GetCapabilities(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets) == 0;
}

bool SetCapabilities(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, sets) == 0;
}

// Set-user-id or set-group-id: the real ids are the caller's.
bool BecomeCaller() {
    // The group is changed before the user, while the process still has the right to change it.
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    if (getegid() != gid && setresgid(gid, gid, gid) != 0)
        return false;
    if (geteuid() != uid && setresuid(uid, uid, uid) != 0)
        return false;
    gid_t realGid = 0, effectiveGid = 0, savedGid = 0;
    uid_t realUid = 0, effectiveUid = 0, savedUid = 0;
    // Success needs the effective and saved ids to equal the real ones, so no saved root id is
    // left to switch back to.
    return getresgid(&realGid, &effectiveGid, &savedGid) == 0 &&
           getresuid(&realUid, &effectiveUid, &savedUid) == 0 && effectiveGid == gid && savedGid == gid &&
           effectiveUid == uid && savedUid == uid;
}

}  // namespace

void ClearEnvironment(char** envp) {
    // A null envp is tolerated; each string is zeroed in place before clearenv drops the pointers.
    for (char** entry = envp; entry && *entry; ++entry)
        std::memset(*entry, 0, std::strlen(*entry));
    clearenv();
}

bool KeepOnlyCaptureRight() {
    CapabilitySets sets{};
    if (!GetCapabilities(sets))
        return false;
    const unsigned word = CAP_TO_INDEX(CAP_NET_RAW);
    const __u32 bit = CAP_TO_MASK(CAP_NET_RAW);
    // CAP_NET_RAW is 13, so this is word 0 and bit 1 << 13; it is read before leaving root's id
    // changes the sets.
    const bool held = sets[word].permitted & bit;
    // Leaving root's user id would otherwise take every capability with it.
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || !BecomeCaller() || prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        return false;
    CapabilitySets only{};
    if (held) {
        only[word].permitted = bit;
        only[word].effective = bit;
    }
    // The inheritable set is already zero, and clearing the ambient set keeps any program run
    // later from starting with a capability.
    return SetCapabilities(only) && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
}

bool DropCapabilities() {
    CapabilitySets none{};
    if (!BecomeCaller() || !SetCapabilities(none))
        return false;
    // No-new-privileges comes last; once it is set, running a set-user-id program or one with file
    // capabilities grants nothing.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

}  // namespace capture
