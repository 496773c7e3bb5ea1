#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// What a second launch forwards to the running instance. Shared by every backend.
struct LaunchRecord {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path included

  bool operator==(const LaunchRecord&) const = default;
};

inline constexpr std::uint32_t kLaunchRecordTag = 1543;        // NUL-separated fields
inline constexpr std::uint32_t kLegacyLaunchRecordTag = 1542;  // "|"-separated, ends at the first NUL
// Larger than any real command line plus working directory; only this much of a record is kept.
inline constexpr std::size_t kMaxLaunchRecordBytes = 256 * 1024;

// Payload for tag 1543: working directory, then NUL + each argument, no terminating NUL; cut to
// kMaxLaunchRecordBytes.
std::string encode_launch_record(const LaunchRecord& record);
// nullopt only for an unknown tag. Every record of a known tag counts as a launch, whatever it
// holds: the payload is cut to kMaxLaunchRecordBytes and bytes that are not UTF-8 become U+FFFD.
std::optional<LaunchRecord> decode_launch_record(std::uint32_t tag, std::string_view payload);

// Socket framing (Unix backend): tag and payload length as little-endian u32, then the payload.
inline constexpr std::size_t kLaunchFrameHeaderBytes = 8;
std::string frame_launch_record(std::uint32_t tag, std::string_view payload);
// nullopt for less than a header or an unknown tag. Otherwise the record of the payload bytes
// present, up to the declared length (a frame cut short still counts; bytes past it are ignored).
std::optional<LaunchRecord> decode_launch_frame(std::string_view bytes);
// The declared payload length of a frame whose header is complete.
std::optional<std::uint32_t> launch_frame_length(std::string_view bytes);

}  // namespace quorvel
