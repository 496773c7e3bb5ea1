#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "glib_owners.hpp"
#include "launch_record.hpp"
#include "single_instance.hpp"
#include "unique_fd.hpp"

namespace quorvel::platform {

// Single-instance guard: flock on "<id>-sim" plus a Unix socket "<id>-sic" in the per-user
// runtime directory. Holds its descriptors for the life of the process.
class InstanceLock final : public SingleInstance {
 public:
  using Handler = LaunchHandler;

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() override;

  // Returns true in the first instance. In a second instance it forwards `record` to the first
  // one (best effort) and returns false; the caller then exits 0. An empty string in `error`
  // means success; otherwise it names the cause.
  bool acquire(std::string_view identifier, const LaunchRecord& record, std::string& error);

  // First instance: start accepting forwarded launches on the default main context.
  // `handler` runs on the main thread for each record from a peer of our own uid. Never fails:
  // a socket that could not be made was reported by acquire().
  std::string listen(Handler handler) override;

 private:
  // One accepted peer while its record comes in.
  struct Connection {
    InstanceLock* owner;
    UniqueFd fd;
    SourceId io;
    SourceId timer;
    std::string buffer;
  };

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  SourceId source_id_;
  SourceId retry_id_;
  std::string socket_path_;
  Handler handler_;
  std::list<std::unique_ptr<Connection>> connections_;

  void watch_listener();
  void drop(Connection* connection);
  void finish(Connection* connection);
  static int on_accept(int fd, unsigned condition, void* self);
  static int on_data(int fd, unsigned condition, void* connection);
  static int on_deadline(void* connection);
};

}  // namespace quorvel::platform
