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
// Larger than any real command line plus working directory; bigger records are dropped unread.
inline constexpr std::size_t kMaxLaunchRecordBytes = 256 * 1024;

// Payload for tag 1543: working directory, then NUL + each argument, no terminating NUL.
std::string encode_launch_record(const LaunchRecord& record);
// nullopt for an unknown tag, an oversized payload or text that is not UTF-8.
std::optional<LaunchRecord> decode_launch_record(std::uint32_t tag, std::string_view payload);

// Socket framing (Unix backend): tag and payload length as little-endian u32, then the payload.
std::string frame_launch_record(std::uint32_t tag, std::string_view payload);
// nullopt unless `bytes` is exactly one complete, decodable frame.
std::optional<LaunchRecord> decode_launch_frame(std::string_view bytes);

}  // namespace quorvel
