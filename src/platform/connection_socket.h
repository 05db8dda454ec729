#pragma once
// Seam: the sockets of the live view's server beneath its HTTP library: the
// listening socket's queue of connections not yet accepted, and one
// connection's waits, reads and writes, each wait bounded by the caller.

#include <chrono>
#include <cstddef>
#include <string>

// Sets up a socket before it is bound for listening: its address can be
// taken again at once after a run (no wait for old connections to time
// out), but never shared with another program listening on it at the same
// time, which would then receive some of this run's connections.
void ListenAlone(int listening);

// Lets `length` connections wait to be accepted: a class's browsers that
// connect at once are not refused.
bool LengthenListenQueue(int listening, int length);

enum class SocketWait { Ready, TimedOut, Failed };

SocketWait WaitToReceive(int connection, std::chrono::milliseconds wait);
SocketWait WaitToSend(int connection, std::chrono::milliseconds wait);

// What has arrived, at most `capacity` bytes: the count, 0 at the peer's
// end, -1 on failure. Does not wait when nothing has.
long ReceiveSome(int connection, char* buffer, std::size_t capacity);

// As much of `bytes` as goes now: the count, or -1 on failure.
long SendSome(int connection, const char* bytes, std::size_t size);

// The peer's and the connection's own address and port.
void PeerAddress(int connection, std::string& address, int& port);
void OwnAddress(int connection, std::string& address, int& port);

// Ends both directions and closes.
void CloseConnection(int connection);
