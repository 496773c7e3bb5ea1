#include "app_profile.hpp"

namespace quorvel {

// Served through the view's request filter; "*.localhost" never leaves the machine and the page
// counts as a secure context.
constinit const std::string_view kAppOrigin = "http://quorvel.localhost";

}  // namespace quorvel
