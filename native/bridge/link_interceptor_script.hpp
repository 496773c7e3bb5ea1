#pragma once

#include <string_view>

namespace quorvel::bridge {

// Text of link_interceptor.js, compiled in at build time.
extern const std::string_view kLinkInterceptorScript;

}  // namespace quorvel::bridge
