#pragma once

#include <cstdint>

namespace quorvel::bridge {

// What the dispatcher tells the shell about work that must outlive a close of the window: the
// page's hold on the session (a renewal whose new refresh token is not stored yet) and store
// writes under way. Called from whatever thread runs the command.
class CloseHold {
 public:
  virtual ~CloseHold() = default;
  // `document` is the shell's number for the document that sent the call (0 when it keeps none);
  // a hold from a document that has since gone is ignored.
  virtual void set_session_hold(bool held, std::uint64_t document) = 0;
  virtual void secret_write_started() = 0;
  virtual void secret_write_finished() = 0;
};

}  // namespace quorvel::bridge
