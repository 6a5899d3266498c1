/*
 * A single background thread polls a wake pipe, the listening socket and, unless frozen, both
 * sockets of each relayed pair, moving bytes through two buffers per pair. The control calls only
 * set an atomic flag and write to the pipe, so once the thread runs it alone touches the pair
 * list. Each round handles a cut first, then new connections, then traffic, and drops ended pairs
 * last.
 */
#include "frozen_link.h"
#include "relay_sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarnvik::test {

namespace {

// Bytes held for one direction are capped so a side that stops reading
// stops the relay reading from the other, as a full TCP window would.
constexpr std::size_t kHeldCap = 1 << 20;

// Bytes read from one side wait here until the other side takes them; destroying a pair closes
// both its sockets.
struct Pair : RelayedSockets {
    std::string toServer;
    std::string toClient;
};

} // namespace

struct FrozenLink::State {
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    sockaddr_in target{};
    std::list<Pair> pairs;
    // Also runs when the FrozenLink constructor throws, since d is already built by then; -1 marks
    // what was never opened.
    ~State() {
        for (int fd : {listenFd, wakeRead, wakeWrite})
            if (fd >= 0)
                ::close(fd);
    }
};

FrozenLink::FrozenLink(const QString& targetHost, int targetPort) : d(std::make_unique<State>()) {
    d->target = relayTarget(targetHost, targetPort, "FrozenLink");

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("FrozenLink: pipe failed");
    d->wakeRead = pipeFds[0];
    d->wakeWrite = pipeFds[1];

    d->listenFd = listenOnLoopback(m_port, "FrozenLink");
    m_thread = std::thread([this] { run(); });
}

FrozenLink::~FrozenLink() {
    m_stop = true;
    wake();
    m_thread.join();
}

void FrozenLink::wake() {
    const char byte = 1;
    // A full pipe makes this write fail harmlessly, because a wake-up is then already pending.
    [[maybe_unused]] const ssize_t n = ::write(d->wakeWrite, &byte, 1);
}

void FrozenLink::freeze() {
    m_frozen = true;
    wake();
}

void FrozenLink::thaw() {
    m_frozen = false;
    wake();
}

void FrozenLink::cut() {
    m_cutWanted = true;
    wake();
}

void FrozenLink::run() {
    std::vector<pollfd> fds;
    std::vector<Pair*> owners; // owners[i]: the pair of fds[i], null for the two fixed ones
    while (!m_stop) {
        // Cuts come before the poll list is built, because owners will point into pairs.
        if (m_cutWanted.exchange(false))
            d->pairs.clear();
        const bool frozen = m_frozen.load();
        fds.clear();
        owners.clear();
        fds.push_back({d->wakeRead, POLLIN, 0});
        fds.push_back({d->listenFd, POLLIN, 0});
        owners.assign(2, nullptr);
        // While frozen the pairs are left out altogether, since poll reports hang-ups even when no
        // events are requested.
        if (!frozen) {
            for (Pair& p : d->pairs) {
                short c = 0, s = 0;
                // Checked before a read of up to 65536 bytes, so a buffer at 1048575 can still
                // grow to 1114111.
                if (p.toServer.size() < kHeldCap)
                    c |= POLLIN;
                if (!p.toClient.empty())
                    c |= POLLOUT;
                if (p.toClient.size() < kHeldCap)
                    s |= POLLIN;
                if (!p.toServer.empty())
                    s |= POLLOUT;
                fds.push_back({p.client, c, 0});
                owners.push_back(&p);
                fds.push_back({p.server, s, 0});
                owners.push_back(&p);
            }
        }
        if (::poll(fds.data(), fds.size(), 200) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(d->wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            acceptInto(d->listenFd, d->target, d->pairs, m_accepted);
        }
        // A freeze asked for meanwhile wins over what poll saw.
        if (m_frozen.load())
            continue;
        // Pairs accepted in this round have no entry in fds yet; adding them to a std::list left
        // the pointers in owners valid.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Pair& p = *owners[i];
            const short ev = fds[i].revents;
            if (!ev || p.dead)
                continue;
            const bool isClient = fds[i].fd == p.client;
            std::string& incoming = isClient ? p.toServer : p.toClient;
            std::string& outgoing = isClient ? p.toClient : p.toServer;
            // POLLOUT was requested only for a non-empty buffer, which matters because relayWrite
            // returns false when send takes nothing.
            if ((ev & POLLOUT) && !relayWrite(fds[i].fd, outgoing))
                p.dead = true;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !relayRead(fds[i].fd, incoming))
                p.dead = true;
        }
        d->pairs.remove_if([](const Pair& p) { return p.dead; });
    }
    d->pairs.clear();
}

} // namespace tarnvik::test
