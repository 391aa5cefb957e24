// The POP3 client over real loopback sockets against a small scripted server,
// for what a real mail server will not do on request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "mailwatch/Pop3Mailbox.h"
#include "platform/net/linux/LinuxNetwork.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Accepts connections on a loopback port and runs `script` for each.
class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedServer&, int fd)>;

  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname() reads back
  // for Port(). The thread starts only if every step succeeded, so a test must check Ok() before
  // relying on a connection.
  explicit ScriptedServer(Script script, int family = AF_INET) : script_(std::move(script)) {
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof *in6;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *in;
    }
    ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          ::listen(listener_, 4) == 0 &&
          ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  // The order matters: stop_ makes the loops in Run() and ReadLine() end at their next check, at
  // most about 50 ms later, and the listener is closed only once the thread that polls it has been
  // joined. A sleep inside a script is waited out.
  ~ScriptedServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  bool Ok() const { return ok_; }
  std::uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }
  // Returns a copy under the lock, since the server thread may still be appending.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with
  // SIGPIPE.
  static void Send(int fd, std::string_view text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // Reads one command line (up to LF); false when the client went away.
  bool ReadLine(int fd) {
    // Reading byte by byte leaves anything after the LF in the socket for the next call. The
    // stored line keeps its line ending; a partial line is dropped when the client closes or the
    // server stops.
    std::string line;
    char c = 0;
    while (!stop_) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      if (::recv(fd, &c, 1, 0) != 1) return false;
      line += c;
      if (c == '\n') {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        return true;
      }
    }
    return false;
  }
  // Records what the client sends until it closes.
  void Drain(int fd) {
    while (ReadLine(fd)) {
    }
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      // The script runs on this thread, so connections are served one at a time and a second
      // client waits in the backlog. Returning from the script is what hangs up on the client.
      script_(*this, fd);
      ::close(fd);
    }
  }

  Script script_;
  int listener_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  // Started in the constructor body, not in the initializer list, so mutex_ and lines_ below
  // already exist when the thread first uses them.
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Answers each command with the next reply, then records the rest.
ScriptedServer::Script Replies(std::vector<std::string> replies) {
  return [replies](ScriptedServer& server, int fd) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // Reply 0 is the greeting and goes out unprompted; reply i then answers the i-th command
      // line.
      if (i > 0 && !server.ReadLine(fd)) return;
      ScriptedServer::Send(fd, replies[i]);
    }
    // Keeps the connection open after the last reply, so the client meets silence, not a hangup,
    // and further commands still land in Lines().
    server.Drain(fd);
  };
}

struct Pop3SocketTest : ::testing::Test {
  LinuxNetwork network;
  // A test that wants other limits changes this before calling Client(), which hands it to the
  // constructor.
  Pop3Options options{2000ms, 2000ms, false};

  std::unique_ptr<CPop3Mailbox> Client(const ScriptedServer& server, std::string host = "127.0.0.1",
                                       std::string user = "bob") {
    auto client = std::make_unique<CPop3Mailbox>(network, options);
    client->SetServer(host, server.Port());
    client->SetAccount(user, "pw");
    return client;
  }
};

TEST_F(Pop3SocketTest, WholeDialogueOverIPv4AndIPv6) {
  const std::vector<std::string> replies = {"+OK hi\r\n", "+OK\r\n", "+OK\r\n", "+OK 3 99\r\n",
                                            "+OK bye\r\n"};
  ScriptedServer v4(Replies(replies));
  ASSERT_TRUE(v4.Ok());
  auto client = Client(v4, "localhost");
  ASSERT_TRUE(client->Open()) << client->LastError();
  EXPECT_EQ(client->CountMessages(), 3);
  EXPECT_TRUE(client->Close());
  client.reset();
  ScriptedServer v6(Replies(replies), AF_INET6);
  // Skips only the IPv6 half; the IPv4 expectations above have already run.
  if (!v6.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
  auto client6 = Client(v6, "::1");
  ASSERT_TRUE(client6->Open()) << client6->LastError();
  EXPECT_EQ(client6->CountMessages(), 3);
}

TEST_F(Pop3SocketTest, GreetingErr) {
  ScriptedServer server(Replies({"-ERR go away\r\n"}));
  auto client = Client(server);
  EXPECT_FALSE(client->Open());
  EXPECT_EQ(client->LastError(), "Server didn't connect");
  client.reset();
  // Gives the server thread time to record a stray command before the list is checked for being
  // empty.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.Lines().empty()) << "USER is never sent";
}

TEST_F(Pop3SocketTest, ReplySplitAcrossTwoReceivesShiftsTheDialogue) {
  ScriptedServer server([](ScriptedServer& s, int fd) {
    ScriptedServer::Send(fd, "+OK hel");
    std::this_thread::sleep_for(150ms);
    ScriptedServer::Send(fd, "lo\r\n");
    // The second pause keeps "lo\r\n" from arriving together with the next reply. The client takes
    // "+OK hel" as the greeting and "lo\r\n" as the answer to USER, so each later reply is read
    // one command late, and STAT gets "+OK pass", which holds no count.
    std::this_thread::sleep_for(150ms);
    for (const char* reply : {"+OK user\r\n", "+OK pass\r\n", "+OK 4 100\r\n", "+OK bye\r\n"}) {
      if (!s.ReadLine(fd)) return;
      ScriptedServer::Send(fd, reply);
    }
  });
  auto client = Client(server);
  ASSERT_TRUE(client->Open());
  EXPECT_EQ(client->LastReply(), "+OK user\r\n") << "PASS read the answer to USER";
  EXPECT_EQ(client->CountMessages(), -1) << "STAT read the answer to PASS";
}

TEST_F(Pop3SocketTest, ReplyLongerThan1024Bytes) {
  // "+OK " plus 1020 bytes fills exactly 1024, so the greeting passes and "-ERR rest" is left over
  // to be read as the answer to USER.
  ScriptedServer server(Replies({"+OK " + std::string(1020, 'x') + "-ERR rest\r\n"}));
  auto client = Client(server);
  EXPECT_FALSE(client->Open());
  EXPECT_EQ(client->LastError(), "Bad user name");
  EXPECT_EQ(client->LastReply(), "-ERR rest\r\n");
}

TEST_F(Pop3SocketTest, SilentServerRunsIntoTheTimeLimit) {
  options.replyTimeout = 300ms;
  // Accepts and reads but never greets, so only the reply time limit can end Open().
  ScriptedServer server([](ScriptedServer& s, int fd) { s.Drain(fd); });
  auto client = Client(server);
  EXPECT_FALSE(client->Open());
  EXPECT_EQ(client->LastError(), "Socket Error");
  EXPECT_EQ(client->CountMessages(), -1);
}

TEST_F(Pop3SocketTest, ConnectionClosedMidDialogue) {
  ScriptedServer server([](ScriptedServer& s, int fd) {
    ScriptedServer::Send(fd, "+OK hi\r\n");
    s.ReadLine(fd);  // USER, then hang up
  });
  auto client = Client(server);
  client->Open();  // an empty reply passes; a reset fails: either way no hang
  EXPECT_EQ(client->CountMessages(), -1);
  client->Close();
}

TEST_F(Pop3SocketTest, UnreachableServers) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const unsigned closedPort = ntohs(address.sin_port);
  ::close(probe);  // bound once, never listened: refused
  // One refused connection and one failed lookup (.invalid is reserved and never resolves) must
  // give the same error text.
  for (const auto& [host, port] :
       {std::pair<std::string, unsigned>{"127.0.0.1", closedPort}, {"no-such-host.invalid", 110}}) {
    CPop3Mailbox client(network, options);
    client.SetServer(host, port);
    client.SetAccount("bob", "pw");
    EXPECT_FALSE(client.Open()) << host;
    EXPECT_EQ(client.LastError(), "Unable to connect to server") << host;
  }
}

TEST(Pop3HostLookup, ANameServerThatNeverAnswersIsBoundByTheConnectTimeLimit) {
  // The lookup answers long after the time limit: the check must not wait
  // for it, and the late answer must not harm anything.
  auto released = std::make_shared<std::atomic<bool>>(false);
  LinuxNetwork network(
      [released](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        // Lasts up to 300 x 10 ms = 3 s, beyond the 2000 ms checked below, so an Open() that
        // waited for the lookup would fail the test. The flag is captured as a shared_ptr because
        // the lookup may outlive the test body.
        for (int i = 0; i < 300 && !*released; ++i) std::this_thread::sleep_for(10ms);
        return ::getaddrinfo("127.0.0.1", service, hints, result);
      });
  CPop3Mailbox client(network, Pop3Options{300ms, 300ms, false});
  client.SetServer("slow-name-server.example", 110);
  client.SetAccount("bob", "pw");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Open());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(client.LastError(), "Unable to connect to server");
  EXPECT_LT(took, 2000ms) << "the lookup was waited for";
  *released = true;
}

TEST_F(Pop3SocketTest, UserNameWithLineBreakSendsNoCommand) {
  // Enough replies for greeting, USER and PASS, so a client that did connect would log in and
  // Open() would not fail.
  ScriptedServer server(Replies({"+OK\r\n", "+OK\r\n", "+OK\r\n"}));
  auto client = Client(server, "127.0.0.1", "bob\r\nDELE 1");
  EXPECT_FALSE(client->Open());
  EXPECT_EQ(client->LastError(), "Bad user name");
  client.reset();
  std::this_thread::sleep_for(50ms);
  // A server's refusal of USER gives the same error text; zero connections shows that the name was
  // rejected before connecting.
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_TRUE(server.Lines().empty());
}

}  // namespace
}  // namespace orv
