#include "window_icon_win.hpp"

#include "win_text.hpp"

namespace quorvel::platform {
namespace {

struct IconHandle {
  HICON h = nullptr;
  ~IconHandle() {
    if (h) DestroyIcon(h);
  }
};
struct Bitmap {
  HBITMAP h = nullptr;
  ~Bitmap() {
    if (h) DeleteObject(h);
  }
};
struct ScreenDc {
  HDC h = GetDC(nullptr);
  ~ScreenDc() {
    if (h) ReleaseDC(nullptr, h);
  }
};

// 32-bit top-down BGRA pixels of a bitmap.
bool read_bits(HDC dc, HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  out.assign(static_cast<size_t>(width) * height * 4, 0);
  return GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS) == height;
}

}  // namespace

IconLoad load_window_icon(HMODULE module, int group) {
  int cx = GetSystemMetrics(SM_CXICON);
  int cy = GetSystemMetrics(SM_CYICON);
  if (cx < 1) cx = 32;
  if (cy < 1) cy = 32;

  IconHandle icon;
  icon.h = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(group), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
  if (!icon.h) return {{}, system_message(GetLastError())};

  ICONINFO info{};
  if (!GetIconInfo(icon.h, &info)) return {{}, system_message(GetLastError())};
  Bitmap colour{info.hbmColor};
  Bitmap mask{info.hbmMask};
  if (!colour.h) return {{}, "monochrome icons are not supported"};

  BITMAP bm{};
  if (!GetObjectW(colour.h, sizeof bm, &bm)) return {{}, system_message(GetLastError())};
  const int width = bm.bmWidth;
  const int height = bm.bmHeight;

  ScreenDc dc;
  IconImage image{width, height, {}};
  if (!read_bits(dc.h, colour.h, width, height, image.rgba)) return {{}, "unable to read the icon's colour bitmap"};

  bool has_alpha = false;
  for (size_t i = 3; i < image.rgba.size(); i += 4) {
    if (image.rgba[i] != 0) {
      has_alpha = true;
      break;
    }
  }
  std::vector<std::uint8_t> mask_bits;
  // Icons without an alpha channel mark transparency only in the AND mask (set bit = clear).
  if (!has_alpha && !read_bits(dc.h, mask.h, width, height, mask_bits)) return {{}, "unable to read the icon's mask"};

  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    std::swap(image.rgba[i], image.rgba[i + 2]);
    if (!has_alpha) image.rgba[i + 3] = mask_bits[i] == 0 ? 255 : 0;
  }
  return {std::move(image), {}};
}

HICON make_icon(const IconImage& image) {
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

  ScreenDc dc;
  void* bits = nullptr;
  Bitmap colour{CreateDIBSection(dc.h, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0)};
  if (!colour.h || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; an all-zero AND mask keeps every pixel for old consumers.
  std::vector<std::uint8_t> mask_bits(static_cast<size_t>((image.width + 15) / 16 * 2) * image.height, 0);
  Bitmap mask{CreateBitmap(image.width, image.height, 1, 1, mask_bits.data())};
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour.h;
  info.hbmMask = mask.h;
  return CreateIconIndirect(&info);
}

}  // namespace quorvel::platform
