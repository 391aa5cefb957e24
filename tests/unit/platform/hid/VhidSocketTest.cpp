#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/hid/linux/VhidSocket.h"

namespace orv::vhid {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The message sent from its type and payload arrives as one whole message,
// the same bytes that Encode builds.
TEST(VhidSocket, TypeAndPayloadArriveAsOneMessage) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd sender(ends[0]);
  UniqueFd receiver(ends[1]);
  Bytes report(65);
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
  const struct {
    MessageType type;
    Bytes payload;
  } cases[] = {{MessageType::Output, report}, {MessageType::Subscribe, {}}};
  Bytes buffer(kMaxMessageSize);
  for (const auto& c : cases) {
    ASSERT_TRUE(Send(sender.Get(), c.type, c.payload));
    const Received got = Receive(receiver.Get(), buffer, std::chrono::milliseconds(1000));
    ASSERT_EQ(got.status, ReceiveStatus::Ok);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.length)),
              Encode(c.type, c.payload));
  }
  // Nothing more: each send was exactly one message.
  EXPECT_EQ(Receive(receiver.Get(), buffer, std::chrono::milliseconds(0)).status,
            ReceiveStatus::Timeout);
}

TEST(VhidSocket, SendToAClosedPeerFails) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd sender(ends[0]);
  ::close(ends[1]);
  EXPECT_FALSE(Send(sender.Get(), MessageType::Output, Bytes(65, 1)));
}

}  // namespace
}  // namespace orv::vhid
