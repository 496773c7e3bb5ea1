// The launch-record decoder for both tags and the socket framing around it.
#include <algorithm>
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
  std::string_view kept = payload.substr(0, kMaxLaunchRecordBytes);

  // Tag 1543: NUL-separated and always decoded; valid text within the limit encodes back to
  // exactly the same bytes.
  auto r = decode_launch_record(kLaunchRecordTag, payload);
  FUZZ_CHECK(r);
  check_fields(*r, '\0');
  if (fuzz::is_utf8(payload) && size <= kMaxLaunchRecordBytes) FUZZ_CHECK(encode_launch_record(*r) == payload);
  FUZZ_CHECK(r->arguments.size() == static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\0')));
  FUZZ_CHECK(encode_launch_record(*r).size() <= kMaxLaunchRecordBytes);

  // Tag 1542: "|"-separated, everything after the first NUL ignored.
  std::string_view legacy = kept.substr(0, kept.find('\0'));
  auto l = decode_launch_record(kLegacyLaunchRecordTag, payload);
  FUZZ_CHECK(l);
  check_fields(*l, '|');
  if (fuzz::is_utf8(legacy)) {
    std::string joined = l->working_directory;
    for (const auto& a : l->arguments) joined += "|" + a;
    FUZZ_CHECK(joined == legacy);
  }

  // Any other tag is refused.
  if (size >= 4) {
    std::uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    if (tag != kLaunchRecordTag && tag != kLegacyLaunchRecordTag)
      FUZZ_CHECK(!decode_launch_record(tag, payload.substr(4)));
  }

  // The input as a frame off the socket: with a complete header of a known tag it decodes to the
  // payload bytes present up to the declared length.
  auto framed = decode_launch_frame(payload);
  if (size >= 8) {
    std::uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    std::uint32_t length = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
    FUZZ_CHECK(framed == decode_launch_record(tag, payload.substr(8, length)));
  } else {
    FUZZ_CHECK(!framed);
  }

  // A frame we build around the input decodes like the input itself.
  FUZZ_CHECK(decode_launch_frame(frame_launch_record(kLaunchRecordTag, payload)) ==
             decode_launch_record(kLaunchRecordTag, payload));
  return 0;
}
