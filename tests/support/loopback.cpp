#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vorlund::test {

int ListenOnLoopback(int& port, const std::string& who) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(who + ": cannot listen on a loopback port");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

LoopbackListenerFake::LoopbackListenerFake(Mode mode) : mode_(mode) {
    listenFd_ = ListenOnLoopback(port_, "LoopbackListenerFake");
}

LoopbackListenerFake::~LoopbackListenerFake() = default;

void LoopbackListenerFake::Start() {
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void LoopbackListenerFake::Stop() {
    if (stopping_.exchange(true)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : clients_) t.join();
    for (int fd : clientFds_) ::close(fd);
    ::close(listenFd_);
}

void LoopbackListenerFake::AcceptLoop() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        clientFds_.push_back(fd);
        if (mode_ == Mode::Answer) clients_.emplace_back([this, fd] { Serve(fd); });
    }
}

bool LoopbackListenerFake::ReadLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
        const size_t eol = pending.find("\r\n");
        if (eol != std::string::npos) {
            line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            return true;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

bool LoopbackListenerFake::ReadBytes(int fd, std::string& pending, size_t count, std::string& out) {
    while (pending.size() < count) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
    out = pending.substr(0, count);
    pending.erase(0, count);
    return true;
}

void LoopbackListenerFake::SendText(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace vorlund::test
