/*
 * Loads an icon resource as top-down RGBA pixels and builds an icon from such pixels. Windows
 * keeps colour as BGRA, so red and blue are swapped in both directions. Loading settles
 * transparency in the alpha channel, from the AND mask if need be, so that making an icon can rely
 * on alpha alone.
 */
#include "window_icon_win.hpp"

#include <optional>

#include "win_handles.hpp"
#include "win_text.hpp"

namespace quorvel::platform {
namespace {

// 32-bit top-down BGRA pixels of a bitmap; nothing when they cannot be read.
std::optional<std::vector<std::uint8_t>> read_bits(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height asks for the top row first; a positive one would give the image upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  // GetDIBits returns the number of rows copied, so anything but the full height counts as
  // failure.
  if (GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS) != height) return std::nullopt;
  return out;
}

}  // namespace

Result<IconImage> load_window_icon(HMODULE module, int group) {
  int cx = GetSystemMetrics(SM_CXICON);
  int cy = GetSystemMetrics(SM_CYICON);
  if (cx < 1) cx = 32;
  if (cy < 1) cy = 32;

  const IconHandle icon(
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)));
  if (!icon) return Error{system_message(GetLastError())};

  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) return Error{system_message(GetLastError())};
  // GetIconInfo hands out new bitmaps that the caller must delete; the owners do so on every
  // return path.
  const BitmapHandle colour(info.hbmColor);
  const BitmapHandle mask(info.hbmMask);
  // A monochrome icon has no colour bitmap; its mask holds both images.
  if (!colour) return Error{"monochrome icons are not supported"};

  BITMAP bm{};
  if (!GetObjectW(colour.get(), sizeof bm, &bm)) return Error{system_message(GetLastError())};
  const int width = bm.bmWidth;
  const int height = bm.bmHeight;

  const ScreenDc dc(GetDC(nullptr));
  auto colour_bits = read_bits(dc.get(), colour.get(), width, height);
  if (!colour_bits) return Error{"unable to read the icon's colour bitmap"};
  IconImage image{width, height, std::move(*colour_bits)};

  bool has_alpha = false;
  // Starts at byte 3 and steps by 4 to visit alpha bytes only. One non-zero value is enough to
  // treat the channel as real.
  for (size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] != 0) {
      has_alpha = true;
      break;
    }
  }
  std::vector<std::uint8_t> mask_bits;
  // Icons without an alpha channel mark transparency only in the AND mask (set bit = clear).
  if (!has_alpha) {
    auto bits = read_bits(dc.get(), mask.get(), width, height);
    if (!bits) return Error{"unable to read the icon's mask"};
    mask_bits = std::move(*bits);
  }

  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    std::swap(image.rgba[i], image.rgba[i + 2]);
    // Read as 32-bit pixels, a set mask bit turns white and a clear one black, so the pixel's
    // first byte tells them apart: 0 gives alpha 255, anything else 0.
    if (!has_alpha) image.rgba[i + 3] = mask_bits[i] == 0 ? 255 : 0;
  }
  return image;
}

IconHandle make_icon(const IconImage& image) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = image.width;
  header.bV5Height = -image.height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  const ScreenDc dc(GetDC(nullptr));
  void* bits = nullptr;
  const BitmapHandle colour(
      CreateDIBSection(dc.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return IconHandle();
  auto* out = static_cast<std::uint8_t*>(bits);
  // Writes four bytes for every four in `rgba`, so `rgba` must not hold more than width * height *
  // 4 bytes.
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; an all-zero AND mask keeps every pixel for old consumers.
  std::vector<std::uint8_t> mask_bits(static_cast<size_t>((image.width + 15) / 16 * 2) * image.height, 0);
  // Mask rows are padded to 16 bits: a width of 20 takes two words, 4 bytes a row.
  const BitmapHandle mask(CreateBitmap(image.width, image.height, 1, 1, mask_bits.data()));
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.get();
  info.hbmMask = mask.get();
  // CreateIconIndirect copies both bitmaps, so their owners may delete them on return.
  return IconHandle(CreateIconIndirect(&info));
}

}  // namespace quorvel::platform
