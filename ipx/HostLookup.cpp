#include "ipx/HostLookup.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "util/UniqueFd.h"

namespace ipx {

struct HostLookup::Shared {
    std::string host;
    util::UniqueFd ready;  // an eventfd, written once when the answer is in and never read
    std::mutex mutex;
    bool done = false;
    bool found = false;
    in_addr address{};
    std::string words;
};

namespace {

void Resolve(const std::shared_ptr<HostLookup::Shared>& shared) {
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the hub's node numbers are IPv4 address and port
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(shared->host.c_str(), nullptr, &hints, &found);
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (result == 0 && found && found->ai_addr && found->ai_addrlen >= sizeof(sockaddr_in)) {
            shared->found = true;
            std::memcpy(&shared->address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
                        sizeof shared->address);
        } else {
            try {
                shared->words = result == 0 ? "no IPv4 address" : gai_strerror(result);
            } catch (const std::bad_alloc&) {
                shared->words.clear();
            }
        }
        shared->done = true;
    }
    if (found)
        freeaddrinfo(found);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(shared->ready.Get(), &one, sizeof one);
}

// Lookups that callers started, by name; only the library's one calling
// thread touches this. An entry lives as long as its thread or a caller holds it.
std::map<std::string, std::weak_ptr<HostLookup::Shared>>& UnderWay() {
    static std::map<std::string, std::weak_ptr<HostLookup::Shared>> lookups;
    return lookups;
}

}  // namespace

std::shared_ptr<HostLookup> HostLookup::Start(const std::string& host) {
    try {
        auto& underWay = UnderWay();
        std::erase_if(underWay, [](const auto& entry) { return entry.second.expired(); });
        std::shared_ptr<Shared> shared;
        if (const auto it = underWay.find(host); it != underWay.end()) {
            shared = it->second.lock();
            if (shared) {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->done)
                    shared.reset();  // an old answer: ask afresh
            }
        }
        if (!shared) {
            if (underWay.size() >= kMaxUnderWay && !underWay.count(host))
                return nullptr;
            shared = std::make_shared<Shared>();
            shared->host = host;
            shared->ready.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
            if (!shared->ready.Valid())
                return nullptr;
            // Detached: a caller that gives up does not wait for the name
            // server; the thread ends when the resolver does (its own time-outs).
            std::thread(Resolve, shared).detach();
            underWay[host] = shared;
        }
        return std::shared_ptr<HostLookup>(new HostLookup(std::move(shared)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr;  // no thread could be started
    }
}

int HostLookup::Descriptor() const { return m_shared->ready.Get(); }

HostLookup::Answer HostLookup::Take(in_addr& address, std::string& words) const {
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->done)
        return Answer::Pending;
    if (m_shared->found) {
        address = m_shared->address;
        return Answer::Found;
    }
    try {
        words = m_shared->words;
    } catch (const std::bad_alloc&) {
        words.clear();
    }
    return Answer::NotFound;
}

}  // namespace ipx
