// The live view's server is left out of Windows builds (Debian has no
// cpp-httplib for them): every operation fails, so that nothing is served.

#include "platform/connection_socket.h"

void ListenAlone(int) {}

bool LengthenListenQueue(int, int) { return false; }

SocketWait WaitToReceive(int, std::chrono::milliseconds) {
  return SocketWait::Failed;
}

SocketWait WaitToSend(int, std::chrono::milliseconds) {
  return SocketWait::Failed;
}

long ReceiveSome(int, char*, std::size_t) { return -1; }

long SendSome(int, const char*, std::size_t) { return -1; }

void PeerAddress(int, std::string& address, int& port) {
  address.clear();
  port = 0;
}

void OwnAddress(int, std::string& address, int& port) {
  address.clear();
  port = 0;
}

void CloseConnection(int) {}
