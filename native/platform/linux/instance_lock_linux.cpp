#include "instance_lock_linux.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace quorvel::platform {

namespace {

constexpr int kLookAttempts = 40;
constexpr auto kLookPause = std::chrono::milliseconds(25);
constexpr int kSendTimeoutSeconds = 10;
constexpr std::size_t kMaxFrameBytes = kMaxLaunchRecordBytes + 8;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// $XDG_RUNTIME_DIR, or a private directory under /tmp that only this user can enter.
bool runtime_dir(std::string& dir, std::string& error) {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    dir = x;
    return true;
  }
  dir = "/tmp/quorvel-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errno_text("cannot create the runtime directory");
    return false;
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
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

void forward(const std::string& path, const LaunchRecord& record) {
  sockaddr_un addr;
  if (!socket_address(path, addr)) return;
  const std::string frame = frame_launch_record(kLaunchRecordTag, encode_launch_record(record));
  for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      timeval timeout{kSendTimeoutSeconds, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      std::size_t sent = 0;
      while (sent < frame.size()) {
        ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // timeout or peer gone: the outcome is ignored
        sent += static_cast<std::size_t>(n);
      }
      close(fd);
      return;
    }
    close(fd);
    std::this_thread::sleep_for(kLookPause);
  }
}

struct Connection {
  int fd;
  std::string buffer;
  InstanceLock::Handler* handler;
};

gboolean on_connection_data(gint fd, GIOCondition, gpointer data) {
  auto* conn = static_cast<Connection*>(data);
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      conn->buffer.append(chunk, static_cast<std::size_t>(n));
      if (conn->buffer.size() > kMaxFrameBytes) break;  // oversized: drop unread
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n == 0) {
      if (auto record = decode_launch_frame(conn->buffer); record && *conn->handler) (*conn->handler)(*record);
    }
    break;
  }
  std::unique_ptr<Connection> owned(conn);
  close(fd);
  return G_SOURCE_REMOVE;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (source_id_) g_source_remove(source_id_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

bool InstanceLock::acquire(std::string_view identifier, const LaunchRecord& record, std::string& error) {
  error.clear();
  std::string dir;
  if (!runtime_dir(dir, error)) return true;
  const std::string lock_path = dir + "/" + std::string(identifier) + "-sim";
  socket_path_ = dir + "/" + std::string(identifier) + "-sic";

  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    error = errno_text("cannot open the instance lock");
    return true;
  }
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error = errno_text("cannot take the instance lock");
      return true;
    }
    close(lock_fd_);
    lock_fd_ = -1;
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
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  mode_t old = umask(077);
  bool ok = listen_fd_ >= 0 && bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(listen_fd_, 8) == 0;
  umask(old);
  if (!ok) {
    error = errno_text("cannot listen for further launches");
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }
  return true;
}

void InstanceLock::listen(Handler handler) {
  handler_ = std::move(handler);
  if (listen_fd_ >= 0)
    source_id_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceLock::on_accept), this);
}

int InstanceLock::on_accept(int fd, unsigned, void* data) {
  auto* self = static_cast<InstanceLock*>(data);
  for (;;) {
    int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(client);
      continue;
    }
    g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_data,
                  std::make_unique<Connection>(Connection{client, {}, &self->handler_}).release());
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace quorvel::platform
