/*
 * Runs a throwaway dovecot for one test. The constructor lays out maildirs, a password file and a
 * config in a temporary folder, launches the program, then polls until the master PID is known and
 * the port accepts connections. The daemon detaches from the process that launched it, so the PID
 * read from its file is the only handle for stopping it. Any failure on the way leaves pid_ at -1,
 * which callers see as not running. The destructor ends the daemon before the temporary folder
 * goes away.
 */
#include "DovecotServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/RequireServer.h"

namespace orv::test {
namespace {

constexpr unsigned kNobody = 65534;

// Leaves sin_port at zero in the bind, so the kernel picks an unused port, which getsockname then
// reports. The socket is closed again so that dovecot can bind the port itself.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Returns the raw status from system, not an exit code, so callers compare it with 0 only. The
// shell parses the command, which is why paths are put in single quotes.
int Run(const std::string& command) { return std::system(command.c_str()); }

// The recursive iterator yields what lies below the root but not the root itself, so that is
// changed separately.
void Chown(const std::filesystem::path& root) {
  ::chown(root.c_str(), kNobody, kNobody);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    ::chown(entry.path().c_str(), kNobody, kNobody);
  }
}

// The state letter follows the program name, which may itself contain spaces or brackets, so the
// search is for the last bracket. In "12 (dovecot) S" it is at index 11 and the state at 13. A
// missing process gives empty text, and a zombie counts as ended.
bool Alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return !text.empty() && close != std::string::npos && text.size() > close + 2 &&
         text[close + 2] != 'Z';
}

}  // namespace

std::string DovecotServer::Program() { return ServerProgram("ORV_DOVECOT", "/usr/sbin/dovecot"); }

bool DovecotServer::Available() { return Installed(Program()); }

DovecotServer::DovecotServer(const Options& options) {
  folder_ = dir_.path().toStdString();
  // A PID without a listening port means the daemon started but was not ready in time. It is
  // stopped here, and the reset keeps the destructor from signalling that PID again.
  if (!Start(options) && pid_ > 0) {
    ::kill(pid_, SIGTERM);
    pid_ = -1;
  }
}

bool DovecotServer::Start(const Options& options) {
  ::chmod(folder_.c_str(), 0755);
  std::ofstream passwd(folder_ / "passwd");
  for (const auto& [user, messages] : options.users) {
    const auto home = folder_ / "home" / user;
    for (const char* sub : {"cur", "new", "tmp"}) {
      std::filesystem::create_directories(home / "Maildir" / sub);
    }
    for (int i = 0; i < messages; ++i) {
      // Numbering from 1000 gives each message its own file name, 1000.M1P1.test, then
      // 1001.M1P1.test.
      std::ofstream mail(home / "Maildir" / "new" / (std::to_string(1000 + i) + ".M1P1.test"));
      mail << "From: sender@example.org\r\nSubject: message " << i << "\r\n\r\nHello.\r\n";
    }
    Chown(home);
    // The user and group IDs must match the owner set by Chown, because dovecot reads the maildir
    // under them.
    passwd << user << ":{PLAIN}secret:" << kNobody << ":" << kNobody << "::" << home.string()
           << "::\n";
  }
  // Flushes the entries to disk before dovecot reads them.
  passwd.close();
  if (options.tls) {
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        (folder_ / "key.pem").string() + "' -out '" + Certificate().string() + "' >/dev/null 2>&1";
    if (Run(cmd) != 0) return false;
  }
  // Has to be settled before the config is written, which uses it in the instance name and the
  // listener.
  port_ = options.port != 0 ? options.port : FreePort();
  const std::string f = folder_.string();
  std::ofstream conf(folder_ / "dovecot.conf");
  conf << "base_dir = " << f << "/run\n"
       << "state_dir = " << f << "/state\n"
       << "instance_name = orvtest-" << port_ << "\n"
       << "protocols = pop3\nlisten = 127.0.0.1\n"
       << "disable_plaintext_auth = no\nauth_failure_delay = 0\n"
       << "log_path = " << f << "/dovecot.log\n"
       << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << f
       << "/passwd\n}\n"
       << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << f << "/passwd\n}\n"
       << "mail_location = maildir:~/Maildir\n"
       << "service pop3-login {\n  inet_listener pop3 {\n    port = " << port_
       << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n";
  if (options.tls) {
    conf << "ssl = yes\nssl_cert = <" << Certificate().string() << "\nssl_key = <" << f
         << "/key.pem\n";
  } else {
    conf << "ssl = no\n";
  }
  conf.close();
  if (Run("'" + Program() + "' -c '" + f + "/dovecot.conf' >>'" + f + "/dovecot.log' 2>&1") != 0) {
    return false;
  }
  // The daemon writes its PID file after the starting process has ended.
  for (int i = 0; i < 300 && (pid_ <= 0 || !Listening(port_)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream pidFile(folder_ / "run" / "master.pid");
    int pid = -1;
    // A missing or still empty file fails to parse and leaves pid_ as it was, so the loop tries
    // again, for about three seconds of sleeping in all.
    if (pidFile >> pid) pid_ = pid;
  }
  return pid_ > 0 && Listening(port_);
}

std::string DovecotServer::Log() const {
  std::ifstream in(folder_ / "dovecot.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DovecotServer::~DovecotServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The daemon is not a child of the test, so waitpid cannot be used and /proc is polled for up to
  // about five seconds. The body runs before dir_ is destroyed, so the daemon can finish its work
  // in the folder first.
  for (int i = 0; i < 500 && Alive(pid_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orv::test
