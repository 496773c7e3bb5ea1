#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launch_record.hpp"

namespace quorvel {

// Returns whether this instance takes the launch; false once it is ending and can no longer show its
// window, so that the launch can start an instance of its own instead of being lost.
using LaunchHandler = std::function<bool(const LaunchRecord&)>;

// This process's hold on being the one running instance, kept for the life of the process.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Starts taking forwarded launches; `handler` runs on the main thread's loop for each one.
  // Returns the cause when launches cannot be received, or an empty text.
  virtual std::string listen(LaunchHandler handler) = 0;
};

struct InstanceClaim {
  std::unique_ptr<SingleInstance> first;  // set in the first instance
  bool second = false;                    // another instance runs; this launch went to it (best effort)
  std::string error;                      // neither: why the guard could not be set up
};

// Each backend implements it: with a named mutex and a hidden window, or a lock file and a socket.
// A second instance forwards `launch` to the first before this returns; ending the process is
// left to the caller (status 0).
InstanceClaim claim_single_instance(std::string_view identifier, const LaunchRecord& launch);

}  // namespace quorvel
