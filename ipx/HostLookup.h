#pragma once

// Looking up a hub's host name without holding the caller: a name server
// that never answers keeps getaddrinfo() for seconds per try, and a window
// that waited in it could neither be stopped nor closed. The lookup runs on
// a thread of its own; the caller waits on a descriptor in its own way (the
// library's wait hook) and may give up at any time, leaving the thread to
// finish by itself.

#include <cstddef>
#include <memory>
#include <string>

#include <netinet/in.h>

namespace ipx {

class HostLookup {
public:
    enum class Answer { Pending, Found, NotFound };

    // Lookups of distinct names under way at once; a caller that asks for
    // more (each given up while its name server stays silent) is refused.
    static constexpr std::size_t kMaxUnderWay = 8;

    // Starts looking up host as an IPv4 address, or joins a lookup of the same
    // name that a caller started and gave up and that is still under way, so
    // that Start and Stop pressed again and again start no more threads.
    // nullptr when no thread, descriptor or memory could be had, or too many
    // lookups are under way.
    static std::shared_ptr<HostLookup> Start(const std::string& host);

    // Readable once the answer is in, and from then on.
    int Descriptor() const;

    // Found: address is set. NotFound: words say why, in the resolver's words
    // (gai_strerror). Pending: not yet.
    Answer Take(in_addr& address, std::string& words) const;

    struct Shared;  // what the caller and the lookup's thread both hold

private:
    explicit HostLookup(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

}  // namespace ipx
