/*
 * The tests seal bytes with a key kept in a file under a temporary folder and open them again,
 * often through a second object, so that the key has to come from disk. Protect creates the folder
 * and key on first use, while Unprotect needs a key that already exists. Altered data, another key
 * or loose permissions give nullopt.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <thread>

#include "platform/crypto/linux/SodiumDataProtection.h"

namespace orv {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct SodiumTest : ::testing::Test {
  QTemporaryDir dir;
  // Two levels below the temporary folder, neither of which exists yet, so Protect has to create
  // them.
  std::filesystem::path Folder() const {
    return std::filesystem::path(dir.path().toStdString()) / "share" / "OrvKeyCenter";
  }
  std::filesystem::path KeyFile() const { return Folder() / SodiumDataProtection::kKeyFileName; }
  static unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type and keeps the permission bits.
    return info.st_mode & 07777;
  }
};

TEST_F(SodiumTest, RoundTripWithAPrivateKeyFile) {
  SodiumDataProtection crypto(Folder());
  EXPECT_EQ(crypto.Unprotect(Bytes("anything")), std::nullopt) << "no key yet";
  const auto sealed = crypto.Protect(Bytes("hunter2-Secret"));
  ASSERT_TRUE(sealed);
  const std::string raw(sealed->begin(), sealed->end());
  EXPECT_EQ(raw.find("hunter2"), std::string::npos);
  EXPECT_NE(crypto.Protect(Bytes("hunter2-Secret")), sealed) << "a fresh nonce every time";
  EXPECT_EQ(crypto.Unprotect(*sealed), Bytes("hunter2-Secret"));
  // Empty input comes back as an empty vector, which is distinct from the nullopt of a failure.
  EXPECT_EQ(crypto.Unprotect(*crypto.Protect({})), std::vector<std::uint8_t>{});

  EXPECT_EQ(Mode(KeyFile()), 0600u);
  EXPECT_EQ(Mode(Folder()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), 32u);

  // Another process of the same user reads it back with the same key file.
  SodiumDataProtection later(Folder());
  EXPECT_EQ(later.Unprotect(*sealed), Bytes("hunter2-Secret"));
}

TEST_F(SodiumTest, AlteredOrForeignBytesDoNotUnprotect) {
  SodiumDataProtection crypto(Folder());
  auto sealed = *crypto.Protect(Bytes("secret"));
  auto flipped = sealed;
  // One changed bit is enough to have the whole message refused.
  flipped.back() ^= 1;
  EXPECT_EQ(crypto.Unprotect(flipped), std::nullopt);
  EXPECT_EQ(crypto.Unprotect(std::span(sealed).first(10)), std::nullopt);
  QTemporaryDir otherHome;
  SodiumDataProtection otherUser(std::filesystem::path(otherHome.path().toStdString()) / "k");
  // Gives the other user a key of its own. Without it, the nullopt below would only show that no
  // key exists.
  otherUser.Protect(Bytes("x"));
  EXPECT_EQ(otherUser.Unprotect(sealed), std::nullopt);
}

TEST_F(SodiumTest, KeyFileReadableByOthersIsRefused) {
  {
    SodiumDataProtection crypto(Folder());
    ASSERT_TRUE(crypto.Protect(Bytes("x")));
  }
  // Sealed while the permissions are still right, so the later refusals cannot be blamed on the
  // data.
  const auto sealed = *SodiumDataProtection(Folder()).Protect(Bytes("secret"));
  ASSERT_EQ(::chmod(KeyFile().c_str(), 0644), 0);
  SodiumDataProtection crypto(Folder());
  EXPECT_EQ(crypto.Protect(Bytes("new")), std::nullopt);
  EXPECT_EQ(crypto.Unprotect(sealed), std::nullopt);
  EXPECT_EQ(Mode(KeyFile()), 0644u) << "refused, not silently repaired";

  // The file is made private again first, leaving the folder's mode as the only reason to refuse.
  ASSERT_EQ(::chmod(KeyFile().c_str(), 0600), 0);
  ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
  EXPECT_EQ(SodiumDataProtection(Folder()).Unprotect(sealed), std::nullopt)
      << "a folder others can write to could have the key swapped";
}

TEST_F(SodiumTest, FirstUseAtOnceAgreesOnOneKey) {
  std::vector<std::uint8_t> a, b;
  // Each thread has its own object, so the two share nothing but the folder and may both find it
  // without a key.
  std::thread first([&] { a = SodiumDataProtection(Folder()).Protect(Bytes("a")).value(); });
  std::thread second([&] { b = SodiumDataProtection(Folder()).Protect(Bytes("b")).value(); });
  first.join();
  second.join();
  SodiumDataProtection reader(Folder());
  // One reader opens both messages, which fails if either thread sealed with a key that was then
  // replaced.
  EXPECT_EQ(reader.Unprotect(a), Bytes("a"));
  EXPECT_EQ(reader.Unprotect(b), Bytes("b"));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

}  // namespace
}  // namespace orv
