/*
 * Checks the launch record format from both ends: what encoding writes, and what decoding makes of
 * good, old, damaged and oversized input. Most cases call the decoder directly or through a frame
 * built by frame_launch_record, so the header and the payload rules are tested together.
 */
#include "launch_record.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::string_literals;

TEST(LaunchRecord, RoundTripKeepsEmptySpacedAndCjkArguments) {
  LaunchRecord r{"/home/用户/dir", {"/usr/bin/quorvel", "", "a b", "翎骁", "x|y"}};
  auto payload = encode_launch_record(r);
  // The s suffix keeps the NULs inside the literal. Two NULs in a row are the empty argument, and
  // "x|y" stays whole because this tag does not split at bars.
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

TEST(LaunchRecord, OnlyAnUnknownTagOrAMissingHeaderIsDropped) {
  // Tags 7 and 99 are unknown, and seven bytes are one short of a header.
  for (const auto& got : {decode_launch_record(7, "/cwd"), decode_launch_frame(frame_launch_record(99, "/cwd")),
                          decode_launch_frame(frame_launch_record(kLaunchRecordTag, "/cwd").substr(0, 7))})
    EXPECT_FALSE(got);
}

// A launch always raises the window: odd records are read as well as they can be.
TEST(LaunchRecord, OddRecordsAreReadLossily) {
  const std::string big(kMaxLaunchRecordBytes + 10, 'a');
  // The payload is 11 bytes: 4 for the directory, 1 for the NUL and 6 for the argument.
  const std::string ok = frame_launch_record(kLaunchRecordTag, "/cwd\0/bin/q"s);
  const LaunchRecord cwd_and_q{"/cwd", {"/bin/q"}};
  struct Case {
    const char* name;
    std::optional<LaunchRecord> got;
    LaunchRecord want;
  };
  // Each undecodable byte becomes its own U+FFFD, so FF C0 AF gives three. The truncated frame
  // still declares 11 bytes but holds 10, which costs the argument its last letter.
  for (const auto& c : {
           Case{"Latin-1 directory",
                decode_launch_record(kLaunchRecordTag, "/caf\xE9\0/bin/q"s),
                {"/caf\uFFFD", {"/bin/q"}}},
           Case{"bad argument",
                decode_launch_record(kLaunchRecordTag, "/cwd\0\xFF\xC0\xAFx"s),
                {"/cwd", {"\uFFFD\uFFFD\uFFFDx"}}},
           Case{
               "legacy", decode_launch_record(kLegacyLaunchRecordTag, "\xED\xA0\x80|x"), {"\uFFFD\uFFFD\uFFFD", {"x"}}},
           Case{
               "oversized", decode_launch_record(kLaunchRecordTag, big), {std::string(kMaxLaunchRecordBytes, 'a'), {}}},
           Case{"oversized frame",
                decode_launch_frame(frame_launch_record(kLaunchRecordTag, big)),
                {std::string(kMaxLaunchRecordBytes, 'a'), {}}},
           Case{"truncated frame", decode_launch_frame(ok.substr(0, ok.size() - 1)), {"/cwd", {"/bin/"}}},
           Case{"header only", decode_launch_frame(ok.substr(0, 8)), {"", {}}},
           Case{"trailing bytes", decode_launch_frame(ok + "x"), cwd_and_q},
       }) {
    EXPECT_EQ(c.got, std::optional<LaunchRecord>(c.want)) << c.name;
  }
}

TEST(LaunchRecord, EncodingIsCutAtTheLimit) {
  // The directory, "/bin/q" and the x argument with their NULs take 204812 bytes. The y argument
  // passes the limit of 262144 and is cut, and "z" is never added, which leaves three arguments.
  const LaunchRecord r{"/cwd", {"/bin/q", std::string(200 * 1024, 'x'), std::string(200 * 1024, 'y'), "z"}};
  const std::string payload = encode_launch_record(r);
  EXPECT_EQ(payload.size(), kMaxLaunchRecordBytes);
  auto back = decode_launch_record(kLaunchRecordTag, payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->arguments.size(), 3u);
  EXPECT_EQ(back->arguments[1], r.arguments[1]);
}

}  // namespace
}  // namespace quorvel
