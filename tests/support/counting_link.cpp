#include "counting_link.h"
#include "relay_sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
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

using Clock = std::chrono::steady_clock;

// What the program sent, and when it may go on to the server.
struct Held {
    Clock::time_point due;
    std::string bytes;
};

struct Pair : RelayedSockets {
    std::deque<Held> toServer;
    std::string toClient;
    bool serverSpokeLast = true; // the next bytes of the program start a turn
};

} // namespace

struct CountingLink::State {
    int listenFd = -1;
    sockaddr_in target{};
    std::list<Pair> pairs;
    ~State() {
        if (listenFd >= 0)
            ::close(listenFd);
    }
};

CountingLink::CountingLink(const QString& targetHost, int targetPort)
    : d(std::make_unique<State>()) {
    d->target = relayTarget(targetHost, targetPort, "CountingLink");
    d->listenFd = listenOnLoopback(m_port, "CountingLink");
    m_thread = std::thread([this] { run(); });
}

CountingLink::~CountingLink() {
    m_stop = true;
    m_thread.join();
}

void CountingLink::run() {
    std::vector<pollfd> fds;
    std::vector<Pair*> owners; // owners[i]: the pair of fds[i], null for the listening one
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        // Sleep until the next held piece is due, at most 50 ms (the stop
        // flag is looked at that often).
        Clock::time_point wake = now + std::chrono::milliseconds(50);
        fds.clear();
        owners.clear();
        fds.push_back({d->listenFd, POLLIN, 0});
        owners.push_back(nullptr);
        for (Pair& p : d->pairs) {
            const bool due = !p.toServer.empty() && p.toServer.front().due <= now;
            if (!p.toServer.empty() && !due)
                wake = std::min(wake, p.toServer.front().due);
            fds.push_back({p.client, short(POLLIN | (p.toClient.empty() ? 0 : POLLOUT)), 0});
            owners.push_back(&p);
            fds.push_back({p.server, short(POLLIN | (due ? POLLOUT : 0)), 0});
            owners.push_back(&p);
        }
        const auto waitMs =
            std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count();
        timespec timeout{0, long(std::max<long long>(0, waitMs)) * 1000};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            acceptInto(d->listenFd, d->target, d->pairs, m_accepted);
        }
        const Clock::time_point arrived = Clock::now();
        const std::chrono::microseconds delay(m_delayUs.load());
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Pair& p = *owners[i];
            const short ev = fds[i].revents;
            if (!ev || p.dead)
                continue;
            bool alive = true;
            if (fds[i].fd == p.client) {
                if ((ev & POLLOUT) && !relayWrite(p.client, p.toClient))
                    p.dead = true;
                if (ev & (POLLIN | POLLHUP | POLLERR)) {
                    std::string bytes;
                    alive = relayRead(p.client, bytes);
                    if (!bytes.empty()) {
                        if (p.serverSpokeLast)
                            ++m_turns;
                        p.serverSpokeLast = false;
                        p.toServer.push_back({arrived + delay, std::move(bytes)});
                    }
                }
            } else {
                if (ev & POLLOUT) {
                    while (!p.toServer.empty() && p.toServer.front().due <= arrived) {
                        std::string& front = p.toServer.front().bytes;
                        if (!relayWrite(p.server, front)) {
                            p.dead = true;
                            break;
                        }
                        if (!front.empty())
                            break; // the socket is full: the rest when it drains
                        p.toServer.pop_front();
                    }
                }
                if (ev & (POLLIN | POLLHUP | POLLERR)) {
                    std::string bytes;
                    alive = relayRead(p.server, bytes);
                    if (!bytes.empty()) {
                        p.serverSpokeLast = true;
                        p.toClient += bytes;
                    }
                }
            }
            if (!alive)
                p.dead = true;
        }
        d->pairs.remove_if([](const Pair& p) { return p.dead; });
    }
    d->pairs.clear();
}

} // namespace tarnvik::test
