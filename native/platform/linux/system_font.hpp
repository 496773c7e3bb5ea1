#pragma once

#include <string>
#include <string_view>

namespace quorvel::platform {

// The family the web view takes for `system-ui` from GTK's font setting ("Cantarell 11"): the text
// before the last space (the size), or all of it when there is no space.
std::string system_font_family(std::string_view gtk_font_name);

// A user style sheet that hands the page that family as `--ui-font`, so the page names the one
// family it ends up with here rather than trying a list of other platforms' fonts first (each
// miss is a font lookup for every size and weight the first screen uses). Empty for no family.
std::string system_font_style_sheet(std::string_view family);

// That style sheet for GTK's font setting as it stands (GTK initialised); empty when it names none.
std::string desktop_font_style_sheet();

}  // namespace quorvel::platform
