#include "platform/connection_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

SocketWait WaitFor(int connection, short events,
                   std::chrono::milliseconds wait) {
  pollfd watched{connection, events, 0};
  const int ready = poll(&watched, 1, static_cast<int>(wait.count()));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return SocketWait::TimedOut;
  if (ready < 0 || (watched.revents & (POLLNVAL | POLLERR))) {
    return SocketWait::Failed;
  }
  return SocketWait::Ready;
}

void AddressOf(const sockaddr_storage& stored, std::string& address,
               int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (stored.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(stored);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (stored.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(stored);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  address = text;
}

}  // namespace

void ListenAlone(int listening) {
  const int yes = 1;
  setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool LengthenListenQueue(int listening, int length) {
  return listen(listening, length) == 0;
}

SocketWait WaitToReceive(int connection, std::chrono::milliseconds wait) {
  return WaitFor(connection, POLLIN, wait);
}

SocketWait WaitToSend(int connection, std::chrono::milliseconds wait) {
  return WaitFor(connection, POLLOUT, wait);
}

long ReceiveSome(int connection, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = recv(connection, buffer, capacity, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

long SendSome(int connection, const char* bytes, std::size_t size) {
  for (;;) {
    // A peer gone fails the send rather than raising SIGPIPE.
    const ssize_t sent =
        send(connection, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return static_cast<long>(sent);
  }
}

void PeerAddress(int connection, std::string& address, int& port) {
  sockaddr_storage stored{};
  socklen_t length = sizeof stored;
  if (getpeername(connection, reinterpret_cast<sockaddr*>(&stored), &length) ==
      0) {
    AddressOf(stored, address, port);
  }
}

void OwnAddress(int connection, std::string& address, int& port) {
  sockaddr_storage stored{};
  socklen_t length = sizeof stored;
  if (getsockname(connection, reinterpret_cast<sockaddr*>(&stored), &length) ==
      0) {
    AddressOf(stored, address, port);
  }
}

void CloseConnection(int connection) {
  shutdown(connection, SHUT_RDWR);
  close(connection);
}
