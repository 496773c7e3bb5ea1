#include "launch_record.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::string_literals;

TEST(LaunchRecord, RoundTripKeepsEmptySpacedAndCjkArguments) {
  LaunchRecord r{"/home/用户/dir", {"/usr/bin/quorvel", "", "a b", "翎骁", "x|y"}};
  auto payload = encode_launch_record(r);
  EXPECT_EQ(payload, "/home/用户/dir\0/usr/bin/quorvel\0\0a b\0翎骁\0x|y"s);
  EXPECT_EQ(decode_launch_record(kLaunchRecordTag, payload), r);
  EXPECT_EQ(decode_launch_frame(frame_launch_record(kLaunchRecordTag, payload)), r);
}

TEST(LaunchRecord, LegacyTagSplitsAtBarUpToFirstNul) {
  auto r = decode_launch_record(kLegacyLaunchRecordTag, "/cwd|/bin/q|--x\0ignored|tail"s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->working_directory, "/cwd");
  EXPECT_EQ(r->arguments, (std::vector<std::string>{"/bin/q", "--x"}));
}

TEST(LaunchRecord, MalformedInputIsDropped) {
  const std::string big(kMaxLaunchRecordBytes + 1, 'a');
  const std::string ok = frame_launch_record(kLaunchRecordTag, "/cwd");
  struct Case {
    const char* name;
    std::optional<LaunchRecord> got;
  };
  for (const auto& c : {
           Case{"unknown tag", decode_launch_record(7, "/cwd")},
           Case{"oversized", decode_launch_record(kLaunchRecordTag, big)},
           Case{"invalid utf-8", decode_launch_record(kLaunchRecordTag, "/cwd\0\xFF"s)},
           Case{"invalid utf-8 legacy", decode_launch_record(kLegacyLaunchRecordTag, "\xC0\xAF|x")},
           Case{"short frame", decode_launch_frame(ok.substr(0, 5))},
           Case{"truncated frame", decode_launch_frame(ok.substr(0, ok.size() - 1))},
           Case{"trailing bytes", decode_launch_frame(ok + "x")},
           Case{"oversized frame", decode_launch_frame(frame_launch_record(kLaunchRecordTag, big))},
           Case{"unknown tag frame", decode_launch_frame(frame_launch_record(99, "/cwd"))},
       }) {
    EXPECT_FALSE(c.got) << c.name;
  }
  EXPECT_TRUE(decode_launch_frame(ok));
}

}  // namespace
}  // namespace quorvel
