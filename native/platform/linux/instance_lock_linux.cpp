#include "instance_lock_linux.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace quorvel::platform {

namespace {

constexpr int kLookAttempts = 40;
constexpr auto kLookPause = std::chrono::milliseconds(25);
constexpr auto kSendTimeout = std::chrono::milliseconds(10'000);
// A launch of ours writes its record at once; a peer that has not within this time never will.
constexpr unsigned kConnectionDeadlineMs = 2000;
// More open connections than launches a person can make; the oldest give way to new ones.
constexpr std::size_t kMaxConnections = 16;
// How long the listener rests when the process is out of descriptors.
constexpr unsigned kAcceptBackoffMs = 100;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A directory of this user that nobody else may enter.
bool private_directory(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is private to this user, or else a private directory under /tmp.
bool runtime_dir(std::string& dir, std::string& error) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/' && private_directory(x)) {
    dir = x;
    return true;
  }
  dir = "/tmp/quorvel-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errno_text("cannot create the runtime directory");
    return false;
  }
  if (!private_directory(dir)) {
    error = "the runtime directory " + dir + " is not a private directory of this user";
    return false;
  }
  return true;
}

bool socket_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until `fd` is ready for `events` or `deadline` has passed.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void forward(const std::string& path, const LaunchRecord& record) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return;
  const std::string frame = frame_launch_record(kLaunchRecordTag, encode_launch_record(record));
  for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
    // Non-blocking, so a first instance whose queue is full costs one look, not a hang.
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return;
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const auto deadline = std::chrono::steady_clock::now() + kSendTimeout;
      std::size_t sent = 0;
      while (sent < frame.size()) {
        ssize_t n = send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Timeout or peer gone: the outcome is ignored.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd.get(), POLLOUT, deadline)) continue;
        break;
      }
      return;
    }
    fd.reset();
    std::this_thread::sleep_for(kLookPause);
  }
}

}  // namespace

InstanceLock::~InstanceLock() {
  while (!connections_.empty()) drop(connections_.front().get());
  retry_id_.reset();
  source_id_.reset();
  // The socket file goes while we still hold the lock, so no later instance loses its own.
  if (listen_fd_) unlink(socket_path_.c_str());
  listen_fd_.reset();
}

bool InstanceLock::acquire(std::string_view identifier, const LaunchRecord& record, std::string& error) {
  error.clear();
  std::string dir;
  if (!runtime_dir(dir, error)) return true;
  const std::string lock_path = dir + "/" + std::string(identifier) + "-sim";
  socket_path_ = dir + "/" + std::string(identifier) + "-sic";

  lock_fd_.reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd_) {
    error = errno_text("cannot open the instance lock");
    return true;
  }
  if (flock(lock_fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error = errno_text("cannot take the instance lock");
      return true;
    }
    lock_fd_.reset();
    forward(socket_path_, record);
    return false;
  }

  // We hold the lock, so any socket file left there belongs to a dead instance.
  sockaddr_un addr;
  if (!socket_address(socket_path_, addr)) {
    error = "the instance socket path is too long";
    return true;
  }
  unlink(socket_path_.c_str());
  listen_fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  mode_t old = umask(077);
  bool ok = listen_fd_ && bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listen_fd_.get(), 8) == 0;
  umask(old);
  if (!ok) {
    error = errno_text("cannot listen for further launches");
    listen_fd_.reset();
  }
  return true;
}

std::string InstanceLock::listen(Handler handler) {
  handler_ = std::move(handler);
  watch_listener();
  return {};
}

void InstanceLock::watch_listener() {
  if (listen_fd_)
    source_id_ = SourceId(
        g_unix_fd_add(listen_fd_.get(), G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceLock::on_accept), this));
}

void InstanceLock::drop(Connection* c) {
  // Its sources go with it.
  connections_.remove_if([c](const auto& p) { return p.get() == c; });
}

// Whatever a peer of ours sent under a known tag is a launch: run the handler on what arrived.
void InstanceLock::finish(Connection* c) {
  auto record = decode_launch_frame(c->buffer);
  Handler handler = handler_;
  drop(c);
  if (record && handler) handler(*record);
}

int InstanceLock::on_accept(int fd, unsigned, void* data) {
  auto* self = static_cast<InstanceLock*>(data);
  for (;;) {
    UniqueFd client(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The waiting peer stays queued; rest instead of being woken for it again and again.
        self->source_id_.release();
        self->retry_id_ = SourceId(g_timeout_add(
            kAcceptBackoffMs,
            [](gpointer d) -> gboolean {
              auto* lock = static_cast<InstanceLock*>(d);
              lock->retry_id_.release();
              lock->watch_listener();
              return G_SOURCE_REMOVE;
            },
            self));
        return G_SOURCE_REMOVE;
      }
      break;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) continue;
    if (self->connections_.size() >= kMaxConnections) self->drop(self->connections_.front().get());
    const int client_fd = client.get();
    auto& c =
        self->connections_.emplace_back(std::make_unique<Connection>(Connection{self, std::move(client), {}, {}, {}}));
    c->io = SourceId(g_unix_fd_add(client_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   reinterpret_cast<GUnixFDSourceFunc>(&InstanceLock::on_data), c.get()));
    c->timer = SourceId(
        g_timeout_add(kConnectionDeadlineMs, reinterpret_cast<GSourceFunc>(&InstanceLock::on_deadline), c.get()));
  }
  return G_SOURCE_CONTINUE;
}

int InstanceLock::on_deadline(void* data) {
  auto* c = static_cast<Connection*>(data);
  c->timer.release();
  c->owner->finish(c);
  return G_SOURCE_REMOVE;
}

int InstanceLock::on_data(int fd, unsigned, void* data) {
  auto* c = static_cast<Connection*>(data);
  char chunk[16384];
  for (;;) {
    // Never read past the end of the record, and never more of it than is kept.
    std::size_t want = sizeof chunk;
    if (auto length = launch_frame_length(c->buffer)) {
      std::size_t keep = kLaunchFrameHeaderBytes + std::min<std::size_t>(*length, kMaxLaunchRecordBytes);
      if (c->buffer.size() >= keep) break;
      want = std::min(want, keep - c->buffer.size());
    } else {
      want = kLaunchFrameHeaderBytes - c->buffer.size();
    }
    ssize_t n = read(fd, chunk, want);
    if (n > 0) {
      c->buffer.append(chunk, static_cast<std::size_t>(n));
      if (c->buffer.size() == kLaunchFrameHeaderBytes && !decode_launch_frame(c->buffer)) {
        c->io.release();
        c->owner->drop(c);  // not a launch record at all
        return G_SOURCE_REMOVE;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    break;  // end of stream or error
  }
  c->io.release();
  c->owner->finish(c);
  return G_SOURCE_REMOVE;
}

}  // namespace quorvel::platform

namespace quorvel {

InstanceClaim claim_single_instance(std::string_view identifier, const LaunchRecord& launch) {
  auto lock = std::make_unique<platform::InstanceLock>();
  InstanceClaim claim;
  if (!lock->acquire(identifier, launch, claim.error)) {
    claim.second = true;
  } else if (claim.error.empty()) {
    claim.first = std::move(lock);
  }
  return claim;
}

}  // namespace quorvel
