/*
 * Turns a launch into bytes and back, for handing it from one process to another. Encoding joins
 * the directory and the arguments with NULs, and framing puts the tag and the length in front.
 * Decoding runs the other way: the header gives the length, the payload is cut to it, and the tag
 * then picks the separator to split at.
 */
#include "launch_record.hpp"

#include "utf8.hpp"

namespace quorvel {

namespace {

// Gives one field more than there are separators, so "a||b" yields "a", "" and "b", and an empty
// input yields one empty field.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto end = s.find(sep, start);
    out.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(std::string_view s) {
  std::uint32_t v = 0;
  // The step through unsigned char matters: a negative char would sign-extend and set the higher
  // bytes too.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return v;
}

}  // namespace

std::string encode_launch_record(const LaunchRecord& record) {
  std::string out = record.working_directory;
  for (const auto& a : record.arguments) {
    if (out.size() >= kMaxLaunchRecordBytes) break;
    out += '\0';
    out += a;
  }
  // The cut may fall inside a multi-byte character; decoding then replaces the broken tail.
  if (out.size() > kMaxLaunchRecordBytes) out.resize(kMaxLaunchRecordBytes);
  return out;
}

std::optional<LaunchRecord> decode_launch_record(std::uint32_t tag, std::string_view payload) {
  payload = payload.substr(0, kMaxLaunchRecordBytes);
  std::vector<std::string> fields;
  if (tag == kLaunchRecordTag) {
    fields = split(payload, '\0');
  } else if (tag == kLegacyLaunchRecordTag) {
    fields = split(payload.substr(0, payload.find('\0')), '|');
  } else {
    return std::nullopt;
  }
  // A directory or argument in another encoding (a Latin-1 path, say) still names a launch.
  for (auto& f : fields) f = lossy_utf8(f);
  LaunchRecord r;
  // front() exists even for an empty payload, because split returns at least one field.
  r.working_directory = std::move(fields.front());
  r.arguments.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return r;
}

std::string frame_launch_record(std::uint32_t tag, std::string_view payload) {
  std::string out;
  put_u32(out, tag);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

std::optional<std::uint32_t> launch_frame_length(std::string_view bytes) {
  if (bytes.size() < kLaunchFrameHeaderBytes) return std::nullopt;
  return get_u32(bytes.substr(4));
}

std::optional<LaunchRecord> decode_launch_frame(std::string_view bytes) {
  auto length = launch_frame_length(bytes);
  if (!length) return std::nullopt;
  // substr stops at the end of the bytes, so a declared length beyond them is harmless.
  return decode_launch_record(get_u32(bytes), bytes.substr(kLaunchFrameHeaderBytes, *length));
}

}  // namespace quorvel
