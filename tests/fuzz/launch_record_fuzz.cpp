// The launch-record decoder for both tags and the socket framing around it.
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "launch_record.hpp"

namespace {

using namespace quorvel;

void check_fields(const LaunchRecord& r, char separator) {
  FUZZ_CHECK(fuzz::is_utf8(r.working_directory));
  FUZZ_CHECK(r.working_directory.find('\0') == std::string::npos);
  FUZZ_CHECK(r.working_directory.find(separator) == std::string::npos);
  for (const auto& a : r.arguments) {
    FUZZ_CHECK(fuzz::is_utf8(a));
    FUZZ_CHECK(a.find('\0') == std::string::npos);
    FUZZ_CHECK(a.find(separator) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);

  // Tag 1543: NUL-separated; what decodes must encode back to exactly the same bytes.
  if (auto r = decode_launch_record(kLaunchRecordTag, payload)) {
    FUZZ_CHECK(fuzz::is_utf8(payload));
    check_fields(*r, '\0');
    FUZZ_CHECK(encode_launch_record(*r) == payload);
  } else {
    FUZZ_CHECK(!fuzz::is_utf8(payload) || payload.size() > kMaxLaunchRecordBytes);
  }

  // Tag 1542: "|"-separated, everything after the first NUL ignored.
  std::string_view legacy = payload.substr(0, payload.find('\0'));
  if (auto r = decode_launch_record(kLegacyLaunchRecordTag, payload)) {
    check_fields(*r, '|');
    std::string joined = r->working_directory;
    for (const auto& a : r->arguments) joined += "|" + a;
    FUZZ_CHECK(joined == legacy);
  } else {
    FUZZ_CHECK(!fuzz::is_utf8(legacy) || payload.size() > kMaxLaunchRecordBytes);
  }

  // Any other tag is refused.
  if (size >= 4) {
    std::uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (tag != kLaunchRecordTag && tag != kLegacyLaunchRecordTag)
      FUZZ_CHECK(!decode_launch_record(tag, payload.substr(4)));
  }

  // The input as a frame off the socket: decodes only when it is exactly one complete frame,
  // and then to what the payload decodes to.
  auto framed = decode_launch_frame(payload);
  if (framed) {
    FUZZ_CHECK(size >= 8);
    std::uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    std::uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
    FUZZ_CHECK(length == size - 8);
    FUZZ_CHECK(decode_launch_record(tag, payload.substr(8)) == framed);
  }

  // A frame we build around the input decodes like the input itself.
  FUZZ_CHECK(decode_launch_frame(frame_launch_record(kLaunchRecordTag, payload)) ==
             decode_launch_record(kLaunchRecordTag, payload));
  return 0;
}
