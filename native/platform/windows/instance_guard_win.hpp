#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "launch_record.hpp"
#include "single_instance.hpp"
#include "win_handles.hpp"

namespace quorvel::platform {

// Names of the single-instance objects, each the application identifier plus a suffix. The mutex
// lives in the session's own namespace and carries the user's SID, so that no other session or
// user has a reason to hold it; the window names are what a second launch looks for.
struct InstanceNames {
  std::wstring mutex;         // "Local\\<id>-sim-<SID>"
  std::wstring window_class;  // "<id>-sic"
  std::wstring window_title;  // "<id>-siw"
  std::wstring user_sid;      // the SID the mutex must be owned by, in its text form
  // Names for this process's user; all empty when the user's SID cannot be read.
  static InstanceNames for_identifier(std::string_view identifier);
  static InstanceNames for_identifier(std::string_view identifier, std::wstring user_sid);
};

// This process's user SID in text form ("S-1-5-21-..."), or empty.
std::wstring current_user_sid();

inline constexpr int kFindWindowLooks = 40;
inline constexpr DWORD kFindWindowPauseMs = 25;
inline constexpr UINT kForwardTimeoutMs = 10'000;
// How long a launch that reached an ending instance waits for it to let go of the mutex: longer than
// the close's last waits for commands and the browser process.
inline constexpr DWORD kEndingWaitMs = 30'000;

// Our hold on the named mutex: released, then closed.
void release_owned_mutex(HANDLE mutex);
using OwnedMutex = Handle<HANDLE, release_owned_mutex>;

// The first instance's hold on the named mutex and, once listening, its hidden message window.
// Copy-data messages are dispatched by the thread's message loop, so the handler runs there.
class InstanceGuard final : public SingleInstance {
  struct Claimed {};  // only claim() makes a guard

 public:
  InstanceGuard(Claimed, InstanceNames names, OwnedMutex mutex) : names_(std::move(names)), mutex_(std::move(mutex)) {}
  ~InstanceGuard() override = default;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  struct Claim {
    enum class Outcome {
      first,      // the mutex is ours: `guard` holds it
      running,    // our user's instance holds it
      untrusted,  // held by another user's program, or one we may not inspect: `why`
      failed,     // the mutex could not be made: `why`
    };
    Outcome outcome = Outcome::failed;
    std::unique_ptr<InstanceGuard> guard;
    std::string why;
    KernelHandle held;  // running: the mutex as the other instance holds it, to wait for it
  };
  // Creates the mutex, owned by and open only to the user, or finds whose it is.
  static Claim claim(const InstanceNames& names);
  // Waits up to `wait_ms` for the instance holding `held` to let go, and takes the mutex over.
  static std::unique_ptr<InstanceGuard> take_over(const InstanceNames& names, KernelHandle held, DWORD wait_ms);
  // Creates the hidden window that receives forwarded launches; the system's text when it cannot
  // be made.
  std::string listen(LaunchHandler handler) override;

 private:
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);

  InstanceNames names_;
  // Released in reverse: the window, then its class, then the mutex.
  OwnedMutex mutex_;
  WindowClass window_class_;
  WindowHandle window_;
  LaunchHandler handler_;
};

// This process's working directory and command line, as a second launch forwards them.
LaunchRecord current_launch_record();

enum class Forwarded {
  taken,   // the running instance has the launch (or is too busy to say: best effort)
  ending,  // it declined, or its window went away: it is ending
  nobody,  // no window turned up within the 40 looks; nothing was sent
};

// Second instance: looks for the first instance's window and forwards `record` to it.
Forwarded forward_launch(const InstanceNames& names, const LaunchRecord& record);

}  // namespace quorvel::platform
