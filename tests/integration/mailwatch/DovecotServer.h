#pragma once
// A private dovecot POP3 server on 127.0.0.1 for tests: its own folder,
// config, users (password "secret") and maildirs; stopped by PID.
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace orv::test {

class DovecotServer {
 public:
  struct Options {
    std::map<std::string, int> users;  // user name -> messages in the maildrop
    bool tls = false;                  // offer STLS with a self-signed certificate
    std::uint16_t port = 0;            // 0: a free port
  };

  explicit DovecotServer(const Options& options);
  ~DovecotServer();

  // The dovecot program: /usr/sbin/dovecot, or $ORV_DOVECOT.
  static std::string Program();
  static bool Available();
  bool Running() const { return pid_ > 0; }
  std::uint16_t Port() const { return port_; }
  // The self-signed certificate (for SSL_CERT_FILE) when tls is on.
  std::filesystem::path Certificate() const { return folder_ / "cert.pem"; }
  std::string Log() const;

 private:
  bool Start(const Options& options);
  QTemporaryDir dir_;
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace orv::test
