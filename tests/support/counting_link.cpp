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

struct Pair {
    int client = -1;
    int server = -1;
    std::deque<Held> toServer;
    std::string toClient;
    bool serverSpokeLast = true; // the next bytes of the program start a turn
    bool dead = false;
    ~Pair() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

// What `from` has now; empty with `alive` false when it closed or failed.
std::string readSome(int from, bool& alive) {
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    alive = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// Writes what it can of `bytes` to `to`; false when `to` failed.
bool writeSome(int to, std::string& bytes) {
    const ssize_t n = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
        bytes.erase(0, std::size_t(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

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
            acceptRelayed(d->listenFd, d->target, [this](int client, int server) {
                Pair& p = d->pairs.emplace_back();
                p.client = client;
                p.server = server;
                ++m_accepted;
            });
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
                if ((ev & POLLOUT) && !writeSome(p.client, p.toClient))
                    p.dead = true;
                if (ev & (POLLIN | POLLHUP | POLLERR)) {
                    std::string bytes = readSome(p.client, alive);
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
                        if (!writeSome(p.server, front)) {
                            p.dead = true;
                            break;
                        }
                        if (!front.empty())
                            break; // the socket is full: the rest when it drains
                        p.toServer.pop_front();
                    }
                }
                if (ev & (POLLIN | POLLHUP | POLLERR)) {
                    std::string bytes = readSome(p.server, alive);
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
