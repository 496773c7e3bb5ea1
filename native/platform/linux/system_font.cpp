/*
 * Turns GTK's font setting into a style sheet that defines one custom property. The setting is
 * read, cut down to its family, then quoted as a CSS string.
 */
#include "system_font.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "glib_owners.hpp"

namespace quorvel::platform {

std::string system_font_family(std::string_view gtk_font_name) {
  const auto space = gtk_font_name.rfind(' ');
  return std::string(space == std::string_view::npos ? gtk_font_name : gtk_font_name.substr(0, space));
}

std::string system_font_style_sheet(std::string_view family) {
  if (family.empty()) return {};
  // A CSS string: the setting's text can hold anything, so nothing in it may end the string or
  // the rule.
  std::string quoted = "\"";
  for (const char c : family) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare below
    // 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u == 0x7f) {
      char escape[8];
      // The trailing space ends the escape: a newline before "B" gives "\a B", whereas "\aB" would
      // read as one code.
      std::snprintf(escape, sizeof escape, "\\%x ", u);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return ":root{--ui-font:" + quoted + "}";
}

std::string desktop_font_style_sheet() {
  GCharPtr font_name;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", static_cast<gchar**>(out_param(font_name)), nullptr);
  return font_name ? system_font_style_sheet(system_font_family(font_name.get())) : std::string();
}

}  // namespace quorvel::platform
