// How late the live view's readings reach its viewers: many event streams
// of one `phm210-lab serve` read at once, each reading's delay from its
// `time` (when the sample was taken) to its arrival, over every stream.
//
// Usage: serve_delivery_bench PORT STREAMS SECONDS LIMIT_MS
// Prints the count, p50, p99 and max of the delays, and whether every
// reading reached every stream within LIMIT_MS (status 0) or not (1).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// "2026-12-13T09:00:00.123+01:00" as milliseconds since the epoch.
long long EpochMilliseconds(const std::string& text) {
  int year, month, day, hour, minute, second, millis, offsetHours,
      offsetMinutes;
  char sign;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &year, &month,
                  &day, &hour, &minute, &second, &millis, &sign, &offsetHours,
                  &offsetMinutes) != 10) {
    return -1;
  }
  const sys_days date{std::chrono::year{year} /
                      std::chrono::month{static_cast<unsigned>(month)} /
                      std::chrono::day{static_cast<unsigned>(day)}};
  const long long offset =
      (sign == '-' ? -1 : 1) * (offsetHours * 60LL + offsetMinutes) * 60000;
  return duration_cast<milliseconds>(date.time_since_epoch()).count() +
         ((hour * 60LL + minute) * 60 + second) * 1000 + millis - offset;
}

long long NowMilliseconds() {
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch())
      .count();
}

struct Stream {
  int socket = -1;
  std::string pending;
  std::set<long long> seqs;
};

int Connect(int port) {
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(connection, reinterpret_cast<sockaddr*>(&address),
              sizeof address) != 0) {
    close(connection);
    return -1;
  }
  const std::string request =
      "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\n\r\n";
  if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    close(connection);
    return -1;
  }
  return connection;
}

// The readings whose "data:" lines have arrived whole, each with its delay.
void TakeReadings(Stream& stream, long long arrived,
                  std::vector<long long>& delays) {
  for (std::size_t end; (end = stream.pending.find('\n')) != std::string::npos;
       stream.pending.erase(0, end + 1)) {
    const std::string line = stream.pending.substr(0, end);
    if (line.rfind("data: {\"seq\":", 0) != 0) continue;
    const nlohmann::json reading = nlohmann::json::parse(line.substr(6));
    // The first reading is the latest one so far, sent on connecting.
    if (!stream.seqs.insert(reading["seq"].get<long long>()).second) continue;
    delays.push_back(arrived -
                     EpochMilliseconds(reading["time"].get<std::string>()));
  }
}

long long Percentile(const std::vector<long long>& sorted, double share) {
  const auto index = static_cast<std::size_t>(share * (sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: serve_delivery_bench PORT STREAMS SECONDS LIMIT_MS\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  const int count = std::stoi(argv[2]);
  const int seconds = std::stoi(argv[3]);
  const long long limitMs = std::stoll(argv[4]);

  std::vector<Stream> streams(static_cast<std::size_t>(count));
  for (Stream& stream : streams) {
    stream.socket = Connect(port);
    if (stream.socket < 0) {
      std::fprintf(stderr, "cannot open a stream on port %d\n", port);
      return 2;
    }
  }
  std::vector<long long> delays;
  std::map<long long, int> seen;  // seq: the streams that got it
  const auto end = steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<pollfd> watched;
  for (const Stream& stream : streams) {
    watched.push_back({stream.socket, POLLIN, 0});
  }
  while (steady_clock::now() < end) {
    if (poll(watched.data(), watched.size(), 100) <= 0) continue;
    const long long arrived = NowMilliseconds();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (!(watched[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[16384];
      const ssize_t got = recv(streams[i].socket, buffer, sizeof buffer, 0);
      if (got <= 0) {
        std::fprintf(stderr, "stream %zu ended\n", i);
        return 1;
      }
      streams[i].pending.append(buffer, static_cast<std::size_t>(got));
      TakeReadings(streams[i], arrived, delays);
    }
  }
  for (const Stream& stream : streams) {
    for (const long long seq : stream.seqs) ++seen[seq];
    close(stream.socket);
  }
  // Every reading from the first one all streams had to the last one any
  // stream had, on every stream.
  long long first = 0, last = 0, missing = 0;
  for (const auto& [seq, streamsThatGotIt] : seen) {
    if (first == 0 && streamsThatGotIt == count) first = seq;
    last = seq;
  }
  for (long long seq = first; first > 0 && seq < last; ++seq) {
    missing += count - (seen.count(seq) ? seen[seq] : 0);
  }
  if (delays.empty()) {
    std::printf("no reading arrived\n");
    return 1;
  }
  std::sort(delays.begin(), delays.end());
  const long long worst = delays.back();
  std::printf(
      "%d streams, %zu readings delivered (samples %lld to %lld on every "
      "stream, %lld missing)\n",
      count, delays.size(), first, last, missing);
  std::printf(
      "delay from the sample's time to arrival: p50 %lld ms, p99 %lld "
      "ms, max %lld ms (the time has whole milliseconds)\n",
      Percentile(delays, 0.5), Percentile(delays, 0.99), worst);
  const bool met = worst <= limitMs && missing == 0;
  std::printf("every reading on every stream within %lld ms: %s\n", limitMs,
              met ? "yes" : "NO");
  return met ? 0 : 1;
}
