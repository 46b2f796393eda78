// Loopback test servers: a listening socket on a free port, and the accept loop they share.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorlund::test {

// Opens a socket listening on 127.0.0.1 at a port the system picks, and stores that port.
// Throws std::runtime_error naming `who` when it cannot.
int ListenOnLoopback(int& port, const std::string& who);

// A server on a loopback port, served from threads of the test. In Mode::Silent it accepts
// connections and never answers (a peer that hangs). A derived class calls Start() once it is
// built and Stop() in its destructor, before its own members go.
class LoopbackListenerFake {
  public:
    enum class Mode { Answer, Silent };
    int Port() const { return port_; }
    virtual ~LoopbackListenerFake();

  protected:
    explicit LoopbackListenerFake(Mode mode);
    // Starts accepting; each connection is handed to Serve on a thread of its own.
    void Start();
    void Stop();
    virtual void Serve(int fd) = 0;
    // Line and byte helpers for Serve: false once the peer has gone.
    static bool ReadLine(int fd, std::string& pending, std::string& line);
    static bool ReadBytes(int fd, std::string& pending, size_t count, std::string& out);
    static void SendText(int fd, const std::string& text);

    mutable std::mutex mutex_;

  private:
    void AcceptLoop();
    Mode mode_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> clients_;
    std::vector<int> clientFds_;
};

// A loopback TCP port that accepts connections and never says a word: a server that hangs.
class SilentListener : public LoopbackListenerFake {
  public:
    SilentListener() : LoopbackListenerFake(Mode::Silent) { Start(); }
    ~SilentListener() override { Stop(); }

  private:
    void Serve(int) override {}
};

}  // namespace vorlund::test
