/*
 * Builds the sockets of a loopback relay and moves bytes between them and string buffers.
 * acceptRelayed takes each waiting client, connects it to the target and hands both descriptors to
 * its callback. relayRead and relayWrite then do one transfer per call and return false once the
 * connection is finished.
 */
#include "relay_sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnvik::test {

namespace {

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// Takes a numeric IPv4 address only, with no name lookup: "localhost" throws.
sockaddr_in relayTarget(const QString& host, int port, const char* who) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &target.sin_addr) != 1)
        throw std::runtime_error(std::string(who) + ": not an IPv4 address: " + host.toStdString());
    return target;
}

// Binds to port 0, so the kernel picks a free port, which getsockname reads back for the caller.
int listenOnLoopback(int& port, const char* who) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(std::string(who) + ": cannot listen on loopback");
    }
    setNonBlocking(fd);
    port = ntohs(addr.sin_port);
    return fd;
}

int connectRelayed(int client, const sockaddr_in& target) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return -1;
    // This connect blocks, as the sockets become non-blocking only afterwards; a returned
    // descriptor is therefore already connected.
    if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(server);
        return -1;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setNonBlocking(client);
    setNonBlocking(server);
    return server;
}

void acceptRelayed(int listenFd, const sockaddr_in& target,
                   const std::function<void(int client, int server)>& add) {
    for (;;) {
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // With a non-blocking listening socket, an empty queue ends the loop here.
        if (client < 0)
            return;
        const int server = connectRelayed(client, target);
        if (server < 0) {
            ::close(client);
            continue;
        }
        add(client, server);
    }
}

bool relayRead(int from, std::string& held) {
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n > 0) {
        held.append(buffer, std::size_t(n));
        return true;
    }
    // Zero means the peer closed its side; EAGAIN and EINTR leave the connection alive with
    // nothing read.
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// A partial send keeps the rest in order: with 100 bytes held and 60 taken, 40 stay. MSG_NOSIGNAL
// makes writing to a closed peer an error instead of a SIGPIPE.
bool relayWrite(int to, std::string& held) {
    const ssize_t n = ::send(to, held.data(), held.size(), MSG_NOSIGNAL);
    if (n > 0) {
        held.erase(0, std::size_t(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

RelayedSockets::~RelayedSockets() {
    if (client >= 0)
        ::close(client);
    if (server >= 0)
        ::close(server);
}

} // namespace tarnvik::test
