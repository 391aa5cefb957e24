/*
 * Opens TCP connections, plain or TLS, on non-blocking sockets. Calls that take a time limit turn
 * it into one deadline at the start, try the system or OpenSSL call first, and poll for the rest
 * of the time only when it would block. Connect looks the name up on a separate thread, tries the
 * addresses in order and wraps the first socket that connects in a connection object. That object
 * sends and receives directly until StartTls has set up a session, and through OpenSSL from then
 * on.
 */
#include "platform/net/linux/LinuxNetwork.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.net";
using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); 0 once it has passed.
int RemainingMs(SteadyClock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left counts as 0.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  // The cap keeps a very long limit from turning negative as an int, which poll() would take as a
  // wait without end.
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Waits until fd is ready for `events`; false on time-out or poll failure.
bool WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    // The time left is worked out again on each pass, so signals that interrupt poll() cannot
    // stretch the wait. With the deadline already past, poll() still checks once and reports a
    // descriptor that is ready now.
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    // Also true when poll() reports an error or hang-up; the caller's next call on the socket then
    // meets it.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Sole owner of one descriptor, with -1 meaning none. It can be moved but not copied, so a
// descriptor is closed once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~FileDescriptor() { Reset(); }
  int Get() const { return fd_; }
  // Gives the descriptor away without closing it; the receiver must close it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::string OpenSslErrors() {
  std::string text;
  // ERR_get_error removes each entry it returns, so this also empties the thread's error queue and
  // the next report starts fresh.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

// The certificate's SHA-256 as upper-case hex pairs joined by colons.
std::string Sha256HexPairs(const X509& certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A SHA-256 digest has 32 bytes, which gives 64 hex digits and 31 colons, 95 characters. A
  // failed digest gives an empty text, which SameFingerprint never matches.
  if (X509_digest(&certificate, EVP_sha256(), digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

// One connected stream that owns its socket. ssl_ decides the path: null means plain reads and
// writes, set means TLS. A negative descriptor means closed, and sending, receiving and StartTls
// then fail at once.
class LinuxTcpConnection final : public TcpConnection {
 public:
  explicit LinuxTcpConnection(FileDescriptor fd) : fd_(std::move(fd)) {}
  ~LinuxTcpConnection() override { Close(); }

  bool SendAll(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    if (fd_.Get() < 0) return false;
    // One deadline covers all the chunks. With 1000 ms allowed and 700 ms spent on the first part,
    // 300 ms remain for the rest. An empty span succeeds without any system call.
    const auto deadline = SteadyClock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto chunk = bytes.subspan(sent);
      const long n = ssl_ ? TlsWrite(chunk, deadline) : PlainWrite(chunk, deadline);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  ReceiveResult Receive(std::size_t maxBytes, std::chrono::milliseconds timeout) override {
    // A zero-length recv returns 0, which would look like the peer closing the stream, so maxBytes
    // 0 is refused here.
    if (fd_.Get() < 0 || maxBytes == 0) return {ReceiveStatus::Error, {}};
    const auto deadline = SteadyClock::now() + timeout;
    return ssl_ ? TlsRead(maxBytes, deadline) : PlainRead(maxBytes, deadline);
  }

  TlsResult StartTls(std::string_view host, std::string_view trustedSha256,
                     std::chrono::milliseconds timeout) override {
    if (fd_.Get() < 0 || ssl_) return {};
    const auto deadline = SteadyClock::now() + timeout;
    if (!SetUpTls(host)) {
      DebugLine(kCategory, "TLS set-up failed: " + OpenSslErrors());
      Close();
      return {};
    }
    for (;;) {
      const int result = SSL_connect(ssl_.get());
      if (result == 1) break;
      // A non-blocking SSL_connect stops whenever it needs the socket; once the socket is ready it
      // is called again and carries on where it stopped.
      if (!WaitForTls(result, deadline)) {
        DebugLine(kCategory, "TLS handshake failed: " + OpenSslErrors());
        Close();
        return {};
      }
    }
    // Nothing has been sent over the session yet: the certificate is judged
    // now, and a session with an untrusted server is closed unused.
    TlsResult outcome;
    std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(ssl_.get()),
                                                            &X509_free);
    if (!certificate) {
      DebugLine(kCategory, "the TLS server sent no certificate");
      Close();
      return outcome;
    }
    // Filled in before the verdict, so an untrusted result still tells the caller which
    // certificate was shown.
    outcome.certificateSha256 = Sha256HexPairs(*certificate);
    // Covers both the chain and the host name set in SetUpTls. Any result but X509_V_OK leaves the
    // fingerprint as the only way to a secure session.
    const long verify = SSL_get_verify_result(ssl_.get());
    if (verify == X509_V_OK) {
      outcome.secure = true;
    } else if (SameFingerprint(outcome.certificateSha256, trustedSha256)) {
      DebugLine(kCategory, std::string("certificate not verified (") +
                               X509_verify_cert_error_string(verify) +
                               "), but it is the one the user trusts");
      outcome.secure = true;
    } else {
      DebugLine(kCategory, std::string("certificate not trusted: ") +
                               X509_verify_cert_error_string(verify) + "; SHA-256 " +
                               outcome.certificateSha256);
      outcome.untrusted = true;
      Close();
    }
    return outcome;
  }

  void Close() override {
    // The order matters: the shutdown message needs the open socket, so the descriptor is closed
    // last. SSL_set_fd does not hand the descriptor to OpenSSL, so fd_ has to close it. Every
    // handle is empty afterwards, and a second Close, such as the destructor's, does nothing.
    if (ssl_ && fd_.Get() >= 0) SSL_shutdown(ssl_.get());  // best effort close_notify
    ssl_.reset();
    ctx_.reset();
    fd_.Reset();
  }

 private:
  long PlainWrite(std::span<const std::uint8_t> chunk, SteadyClock::time_point deadline) {
    for (;;) {
      // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
      // which ends the process by default. The count returned may be less than the chunk; SendAll
      // loops over the rest.
      const ssize_t n = ::send(fd_.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(fd_.Get(), POLLOUT, deadline)) {
        return -1;
      }
    }
  }

  ReceiveResult PlainRead(std::size_t maxBytes, SteadyClock::time_point deadline) {
    std::vector<std::uint8_t> buffer(maxBytes);
    for (;;) {
      const ssize_t n = ::recv(fd_.Get(), buffer.data(), buffer.size(), 0);
      if (n > 0) {
        buffer.resize(static_cast<std::size_t>(n));
        return {ReceiveStatus::Data, std::move(buffer)};
      }
      // recv returns 0 only for the end of the stream here, since Receive has ruled out an empty
      // buffer.
      if (n == 0) return {ReceiveStatus::Closed, {}};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReceiveStatus::Error, {}};
      // Readiness only leads to another recv; if that finds nothing after all, the loop waits
      // again until the same deadline.
      if (!WaitFor(fd_.Get(), POLLIN, deadline)) return {ReceiveStatus::TimedOut, {}};
    }
  }

  bool SetUpTls(std::string_view host) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) return false;
    // Servers that offer nothing newer than TLS 1.1 fail the handshake.
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    // The chain and the host name are verified during the handshake; the
    // verdict is read afterwards, so that a certificate the user chose to
    // trust can be recognised by its fingerprint.
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_NONE, nullptr);
    if (SSL_CTX_set_default_verify_paths(ctx_.get()) != 1) return false;
    ssl_.reset(SSL_new(ctx_.get()));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_.Get()) != 1) return false;
    const std::string name(host);
    // The certificate must name the host the user typed: a DNS name or an IP.
    if (X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get())) {
      // Refuses certificate names with a wildcard inside a label, such as "w*.example.com";
      // "*.example.com" still matches.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      // Tried as an IP address first, because this call fails for anything else. A numeric host is
      // then checked against the certificate's IP entries and not its DNS names.
      if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
        // SSL_get_error looks at the error queue, so anything left by the failed address attempt
        // must not remain there.
        ERR_clear_error();
        if (SSL_set1_host(ssl_.get(), name.c_str()) != 1) return false;
        // Tells a server with several sites which certificate to send. Only for DNS names, as the
        // extension does not allow IP addresses.
        SSL_set_tlsext_host_name(ssl_.get(), name.c_str());
      }
    }
    return true;
  }

  // After an OpenSSL call returned `result`: waits for what it needs; false
  // when the session failed or the time ran out.
  bool WaitForTls(int result, SteadyClock::time_point deadline) {
    // Must directly follow the failed call on the same thread, as the answer also depends on the
    // thread's error queue. The direction can differ from the caller's: a handshake step or a
    // write may have to read first.
    switch (SSL_get_error(ssl_.get(), result)) {
      case SSL_ERROR_WANT_READ:
        return WaitFor(fd_.Get(), POLLIN, deadline);
      case SSL_ERROR_WANT_WRITE:
        return WaitFor(fd_.Get(), POLLOUT, deadline);
      default:
        return false;
    }
  }

  long TlsWrite(std::span<const std::uint8_t> chunk, SteadyClock::time_point deadline) {
    for (;;) {
      std::size_t written = 0;
      // A retry passes the same pointer and length, which OpenSSL requires after an unfinished
      // write.
      const int result = SSL_write_ex(ssl_.get(), chunk.data(), chunk.size(), &written);
      if (result == 1) return static_cast<long>(written);
      if (!WaitForTls(result, deadline)) return -1;
    }
  }

  ReceiveResult TlsRead(std::size_t maxBytes, SteadyClock::time_point deadline) {
    std::vector<std::uint8_t> buffer(maxBytes);
    for (;;) {
      std::size_t got = 0;
      // Reads before waiting, because OpenSSL may already hold decrypted bytes from an earlier
      // record. Polling the socket first could time out while data was at hand.
      const int result = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &got);
      if (result == 1) {
        buffer.resize(got);
        return {ReceiveStatus::Data, std::move(buffer)};
      }
      // Sorted out here and not in WaitForTls, whose plain false could not tell a time-out from a
      // failed session or a proper close.
      const int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_ZERO_RETURN) return {ReceiveStatus::Closed, {}};
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        if (!WaitFor(fd_.Get(), events, deadline)) return {ReceiveStatus::TimedOut, {}};
        continue;
      }
      // A stream that ends without close_notify could be a truncation attack.
      return {ReceiveStatus::Error, {}};
    }
  }

  FileDescriptor fd_;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx_;
  // Declared after ctx_ and fd_, so it would also be destroyed before them.
  std::unique_ptr<SSL, SslDeleter> ssl_;
};

// Connects one non-blocking socket; Connect failure on refusal or time-out.
ConnectFailure ConnectOne(const addrinfo& address, SteadyClock::time_point deadline,
                          FileDescriptor& out) {
  // Close-on-exec keeps the socket from leaking into programs this process starts.
  FileDescriptor fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             address.ai_protocol));
  if (fd.Get() < 0) return ConnectFailure::CreateSocket;
  if (::connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for and not called again.
    if (errno != EINPROGRESS && errno != EINTR) return ConnectFailure::Connect;
    if (!WaitFor(fd.Get(), POLLOUT, deadline)) return ConnectFailure::Connect;
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable only says that the attempt has ended. SO_ERROR tells how: 0 for connected,
    // otherwise the reason, such as a refusal.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return ConnectFailure::Connect;
    }
  }
  out = std::move(fd);
  return ConnectFailure::None;
}

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// One host-name lookup, shared by the caller and the thread that runs it.
// A caller that stops waiting leaves it to the thread, which frees the late
// answer.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int status = EAI_AGAIN;
  AddressList addresses{nullptr, &::freeaddrinfo};
};

// The resolver has no time limit of its own (a name server that never
// answers holds getaddrinfo for as long as its retries last), so it runs on
// a thread of its own and is waited for only until the deadline.
AddressList Resolve(const LinuxNetwork::HostResolver& resolver, const std::string& name,
                    const std::string& service, const addrinfo& hints,
                    SteadyClock::time_point deadline) {
  auto lookup = std::make_shared<PendingLookup>();
  try {
    // Everything is captured by value, since the detached thread may outlive the caller, its
    // strings and the LinuxNetwork itself.
    std::thread([lookup, resolver, name, service, hints] {
      addrinfo* found = nullptr;
      const int status = resolver(name.c_str(), service.c_str(), &hints, &found);
      const std::lock_guard lock(lookup->mutex);
      lookup->status = status;
      // The result pointer is used only on success; a failed lookup leaves the list null.
      lookup->addresses.reset(status == 0 ? found : nullptr);
      lookup->done = true;
      lookup->finished.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    // std::thread throws system_error when no thread can be started; that ends as a failed lookup,
    // not as an exception to the caller.
    DebugLine(kCategory, std::string("cannot start the host-name lookup: ") + error.what());
    return {nullptr, &::freeaddrinfo};
  }
  std::unique_lock lock(lookup->mutex);
  // The predicate catches an answer that came before the wait began. On time-out the caller drops
  // its share, and the thread's share keeps the lookup alive until the resolver returns.
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
    DebugLine(kCategory, "looking up '" + name + "' ran out of time");
    return {nullptr, &::freeaddrinfo};
  }
  if (lookup->status != 0 || !lookup->addresses) {
    DebugLine(kCategory, "cannot resolve '" + name + "': " + ::gai_strerror(lookup->status));
  }
  // Moves the list out, so the caller frees it and not the shared lookup. It is null when the
  // lookup failed.
  return std::move(lookup->addresses);
}

}  // namespace

LinuxNetwork::LinuxNetwork() : resolver_(&::getaddrinfo) {}

ConnectResult LinuxNetwork::Connect(std::string_view host, std::uint16_t port,
                                    std::chrono::milliseconds timeout) {
  // Taken before the lookup, so everything draws on one limit: of 5000 ms, a lookup of 3000 ms
  // leaves 2000 ms for all the addresses together.
  const auto deadline = SteadyClock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The service text is a port number, so no service names need to be looked up.
  hints.ai_flags = AI_NUMERICSERV;
  const std::string name(host);
  const std::string service = std::to_string(port);
  const AddressList addresses = Resolve(resolver_, name, service, hints, deadline);
  if (!addresses) return {nullptr, ConnectFailure::Connect};
  const addrinfo* found = addresses.get();

  bool anySocket = false;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    FileDescriptor fd;
    const ConnectFailure failure = ConnectOne(*address, deadline, fd);
    if (failure == ConnectFailure::None) {
      return {std::make_unique<LinuxTcpConnection>(std::move(fd)), ConnectFailure::None};
    }
    // CreateSocket is reported only if no address got as far as a socket. If IPv6 sockets are
    // unavailable and the IPv4 address refuses, the result is Connect.
    anySocket = anySocket || failure == ConnectFailure::Connect;
    // With no time left, further addresses could not be waited for.
    if (RemainingMs(deadline) == 0) break;
  }
  DebugLine(kCategory, "cannot connect to '" + name + "' port " + service);
  return {nullptr, anySocket ? ConnectFailure::Connect : ConnectFailure::CreateSocket};
}

std::unique_ptr<Network> MakeLinuxNetwork() { return std::make_unique<LinuxNetwork>(); }

}  // namespace orv
