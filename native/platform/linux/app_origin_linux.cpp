#include "app_profile.hpp"

namespace quorvel {

// A custom scheme registered on the web context; "localhost" keeps it a secure context.
constinit const std::string_view kAppOrigin = "app://localhost";

}  // namespace quorvel
