// The live view against hostile or broken clients, over raw sockets: names
// that are not this server's, controls without the token or from another
// page, oversized requests, paths out of the records' folder, connections
// that idle or never read; and a run that must stop at once, its record
// whole.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lab_session.h"
#include "run_program.h"
#include "scratch_files.h"
#include "serve_live.h"
#include "simulated_meter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kQuick = {"--interval", "100ms", "--stable",
                                         "0.02/0.3s"};

// A connection of the test's own, closed at the end.
class RawConnection {
 public:
  // `from`: the loopback address it comes from (127.0.0.1 unless given),
  // another client's for the server.
  explicit RawConnection(int port, const char* from = nullptr) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &own.sin_addr);
      if (::bind(socket_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        return;
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address),
                           sizeof address) == 0;
  }
  ~RawConnection() {
    if (socket_ >= 0) ::close(socket_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  int Socket() const { return socket_; }

  // Sends all it can; a server that closed early may take less.
  void Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t now = ::send(socket_, bytes.data() + sent,
                                 bytes.size() - sent, MSG_NOSIGNAL);
      if (now <= 0) return;
      sent += static_cast<std::size_t>(now);
    }
  }

  // What arrives until the server closes, `until` has come or the generous
  // limit passes.
  std::string Receive(const std::string& until = "",
                      std::chrono::milliseconds limit = 10s) {
    std::string received;
    const auto due = Clock::now() + limit;
    while ((until.empty() || received.find(until) == std::string::npos) &&
           Clock::now() < due) {
      pollfd watched{socket_, POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
};

// The status code of a response's first line; 0 for none.
int StatusOf(const std::string& response) {
  std::smatch found;
  if (!std::regex_search(response, found,
                         std::regex("^HTTP/1\\.1 ([0-9]{3}) "))) {
    return 0;
  }
  return std::stoi(found[1]);
}

class ServeAccessTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch_{"serve-access"};
  SimulatedMeter meter_{{"--control", scratch_ / "control"}};

  std::string Exchange(const LiveServe& serve, const std::string& request) {
    RawConnection connection(serve.Port());
    EXPECT_TRUE(connection.Connected());
    connection.Send(request);
    return connection.Receive();
  }
};

struct HostileCase {
  const char* what;
  // {HOST} is the server's 127.0.0.1:PORT, {TOKEN} its token.
  std::string request;
  int status;
};

std::string Filled(std::string text, const LiveServe& serve) {
  text =
      std::regex_replace(text, std::regex("\\{HOST\\}"), serve.HostAndPort());
  return std::regex_replace(text, std::regex("\\{TOKEN\\}"), serve.Token());
}

std::string Post(const std::string& path, const std::string& headers,
                 const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: {HOST}\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string kGoodControl =
    "X-Access-Token: {TOKEN}\r\nOrigin: http://{HOST}\r\n";
const std::string kWatch = R"({"mode":"watch"})";

TEST_F(ServeAccessTest, HostileRequestsAreRefusedWithTheirStatus) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  const std::string get =
      "GET {PATH} HTTP/1.1\r\nHost: {HOST}\r\n"
      "Connection: close\r\n\r\n";
  auto Get = [&get](const std::string& path) {
    return std::regex_replace(get, std::regex("\\{PATH\\}"), path);
  };
  const HostileCase cases[] = {
      {"the state, for any viewer", Get("/api/state"), 200},
      {"the history, for any viewer", Get("/api/history"), 200},
      {"the page", Get("/"), 200},
      {"a control done right", Post("/api/mode", kGoodControl, kWatch), 200},
      {"a name rebound to this address",
       "GET /api/state HTTP/1.1\r\nHost: evil.example:8210\r\n"
       "Connection: close\r\n\r\n",
       403},
      {"the history by a name rebound to this address",
       "GET /api/history HTTP/1.1\r\nHost: evil.example:8210\r\n"
       "Connection: close\r\n\r\n",
       403},
      {"no Host at all", "GET /api/state HTTP/1.1\r\nConnection: close\r\n\r\n",
       403},
      {"a control without the token",
       Post("/api/mode", "Origin: http://{HOST}\r\n", kWatch), 403},
      {"a control with a wrong token",
       Post("/api/mode",
            "X-Access-Token: 0123456789abcdef0123456789abcdef\r\n"
            "Origin: http://{HOST}\r\n",
            kWatch),
       403},
      {"the token in the query does not make a control",
       Post("/api/mode?token={TOKEN}", "Origin: http://{HOST}\r\n", kWatch),
       403},
      {"a control from another page",
       Post("/api/mode",
            "X-Access-Token: {TOKEN}\r\nOrigin: http://evil.example\r\n",
            kWatch),
       403},
      {"a control without an Origin",
       Post("/api/mode", "X-Access-Token: {TOKEN}\r\n", kWatch), 403},
      {"a body that is no JSON", Post("/api/mode", kGoodControl, "{"), 400},
      {"a body that is no object", Post("/api/mode", kGoodControl, "[]"), 400},
      {"an unknown mode",
       Post("/api/mode", kGoodControl, R"({"mode":"shell"})"), 400},
      {"a record name with a path",
       Post("/api/record/start", kGoodControl, R"({"name":"../x"})"), 400},
      {"a body beyond 4 KiB",
       Post("/api/mode", kGoodControl,
            R"({"mode":"watch","pad":")" + std::string(5000, 'a') + "\"}"),
       413},
      {"a header line beyond any browser's",
       "GET /api/state HTTP/1.1\r\nHost: {HOST}\r\nX-Pad: " +
           std::string(100'000, 'a') + "\r\nConnection: close\r\n\r\n",
       400},
      {"headers without end",
       "GET /api/state HTTP/1.1\r\nHost: {HOST}\r\n" +
           [] {
             std::string many;
             for (int i = 0; i < 2000; ++i) many += "X-Pad: aaaaaaaaaaaa\r\n";
             return many;
           }() +
           "\r\n",
       400},
      {"a header line of 8 KiB, its line end included",
       "GET /api/state HTTP/1.1\r\nHost: {HOST}\r\nX-Pad: " +
           std::string(8192 - 9, 'a') + "\r\nConnection: close\r\n\r\n",
       200},
      {"a header line a byte beyond 8 KiB",
       "GET /api/state HTTP/1.1\r\nHost: {HOST}\r\nX-Pad: " +
           std::string(8192 - 8, 'a') + "\r\nConnection: close\r\n\r\n",
       400},
      {"headers of 20 KiB in lines of 5 KiB",
       "GET /api/state HTTP/1.1\r\nHost: {HOST}\r\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 4; ++i) {
               lines += "X-Pad" + std::to_string(i) + ": " +
                        std::string(5 * 1024, 'a') + "\r\n";
             }
             return lines;
           }() +
           "Connection: close\r\n\r\n",
       400},
      {"a control without a body, as curl -X POST sends it (no record to "
       "stop)",
       "POST /api/record/stop HTTP/1.1\r\nHost: {HOST}\r\n" + kGoodControl +
           "Connection: close\r\n\r\n",
       409},
      {"undo without a body, answered at once (nothing to undo)",
       "POST /api/titration/undo HTTP/1.1\r\nHost: {HOST}\r\n" + kGoodControl +
           "Connection: close\r\n\r\n",
       409},
      {"a control that needs a body, without one",
       "POST /api/mode HTTP/1.1\r\nHost: {HOST}\r\n" + kGoodControl +
           "Connection: close\r\n\r\n",
       400},
      {"an unknown path without a body",
       "POST /api/shell HTTP/1.1\r\nHost: {HOST}\r\n" + kGoodControl +
           "Connection: close\r\n\r\n",
       404},
      {"a record out of the folder", Get("/records/../../etc/passwd"), 404},
      {"a record out of the folder, escaped",
       Get("/records/..%2F..%2Fetc%2Fpasswd"), 404},
      {"a record this run did not write", Get("/records/other.csv"), 404},
      {"a listing of the records", Get("/records/"), 404},
      {"an unknown path", Get("/etc/passwd"), 404},
  };
  for (const HostileCase& c : cases) {
    const std::string response = Exchange(serve, Filled(c.request, serve));
    EXPECT_EQ(StatusOf(response), c.status) << c.what << ":\n"
                                            << response.substr(0, 300);
    if (c.status >= 400 && StatusOf(response) == c.status) {
      EXPECT_NE(response.find("{\"error\":"), std::string::npos) << c.what;
      // With the code the page translates.
      EXPECT_NE(response.find(",\"code\":\""), std::string::npos) << c.what;
    }
    // Every answer, refusals too, carries the rules for the browser.
    for (const char* header :
         {"\r\nContent-Security-Policy: default-src 'self'; script-src "
          "'self'; ",
          "\r\nX-Content-Type-Options: nosniff\r\n",
          "\r\nReferrer-Policy: no-referrer\r\n"}) {
      EXPECT_NE(response.find(header), std::string::npos)
          << c.what << ": " << header << "\n"
          << response.substr(0, 600);
    }
  }
  // After all of them the server serves as before.
  EXPECT_EQ(serve.State()["meter"], "ok");
}

// A student who opens the page by the teacher's computer name is told, in
// the browser's language, which address to open; a program asking for JSON
// keeps its JSON refusal.
TEST_F(ServeAccessTest, ComputerNameGetsAPageSayingWhichAddressToUse) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  const std::string address = "http://" + serve.HostAndPort() + "/";
  const struct {
    const char* accept;
    const char* acceptLanguage;
    const char* contentType;
    std::vector<std::string> said;
  } cases[] = {
      {"text/html,application/xhtml+xml,*/*;q=0.8",
       "fr-FR,fr;q=0.9,en;q=0.8",
       "text/html; charset=utf-8",
       {"<html lang=\"fr\">",
        "Ouvrez cette page \xc3\xa0 l'adresse <a href=\"" + address + "\">" +
            address + "</a>"}},
      {"text/html",
       "en-GB,en;q=0.9",
       "text/html; charset=utf-8",
       {"<html lang=\"en\">",
        "Open this page at <a href=\"" + address + "\">" + address + "</a>"}},
      {"application/json",
       "fr",
       "application/json",
       {"{\"error\":\"this server answers to its address, localhost or an IP "
        "address only\",\"code\":\"host-refused\""}},
  };
  for (const auto& c : cases) {
    const std::string response = Exchange(
        serve, std::string("GET / HTTP/1.1\r\nHost: teachers-laptop:8210\r\n") +
                   "Accept: " + c.accept + "\r\nAccept-Language: " +
                   c.acceptLanguage + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(response), 403) << response;
    EXPECT_NE(response.find(std::string("\r\nContent-Type: ") + c.contentType +
                            "\r\n"),
              std::string::npos)
        << response;
    for (const std::string& text : c.said) {
      EXPECT_NE(response.find(text), std::string::npos) << text << "\n"
                                                        << response;
    }
    // The name typed is not echoed: the page has nothing of the request.
    EXPECT_EQ(response.find("teachers-laptop"), std::string::npos) << response;
  }
}

// Downloads name only the records this run wrote, in its folder.
TEST_F(ServeAccessTest, RecordsAreDownloadedByTheirNameOnly) {
  std::ofstream(scratch_ / "secret.csv") << "not for the class\n";
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  EXPECT_EQ(serve.Control("/api/record/start", {{"name", "watch-1"}}).first,
            200);
  EXPECT_EQ(serve.Control("/api/record/start", {{"name", "again"}}).first, 409);
  EXPECT_EQ(serve.Control("/api/record/stop", nlohmann::json::object()).first,
            200);
  // An existing file is never written over.
  EXPECT_EQ(serve.Control("/api/record/start", {{"name", "secret"}}).first,
            409);
  EXPECT_EQ(FileBytes(scratch_ / "secret.csv"), "not for the class\n");

  const auto client = serve.Client();
  const auto listed = client->Get("/records/watch-1.csv");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  EXPECT_EQ(listed->body, FileBytes(scratch_ / "watch-1.csv"));
  EXPECT_EQ(listed->body.rfind("# phm210-lab ", 0), 0u) << listed->body;
  const auto secret = client->Get("/records/secret.csv");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->status, 404);
  // A link put in the record's place afterwards is not followed, nor is a
  // FIFO opened (which would hold the request until some writer came).
  std::filesystem::remove(scratch_ / "watch-1.csv");
  std::filesystem::create_symlink(scratch_ / "secret.csv",
                                  scratch_ / "watch-1.csv");
  const auto linked = client->Get("/records/watch-1.csv");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->status, 404) << linked->body;
  EXPECT_EQ(linked->body.find("not for the class"), std::string::npos);
  std::filesystem::remove(scratch_ / "watch-1.csv");
  ASSERT_EQ(::mkfifo((scratch_ / "watch-1.csv").c_str(), 0600), 0);
  const auto fifo = client->Get("/records/watch-1.csv");
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->status, 404);
}

// Hundreds of connections that send nothing, or a request line and no more,
// keep no new viewer waiting: from one address, most are refused at once.
TEST_F(ServeAccessTest, IdleAndTricklingConnectionsKeepNoViewerWaiting) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawConnection>(serve.Port(), "127.0.0.2"));
    ASSERT_TRUE(idle.back()->Connected()) << i;
    if (i % 2 == 1) {
      idle.back()->Send("GET / HTTP/1.1\r\nHost: " + serve.HostAndPort() +
                        "\r\nX-Slow: a");
    }
  }
  const auto start = Clock::now();
  const auto page = serve.Client()->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_LT(Clock::now() - start, 3s);
}

// The milliseconds the median of a few requests of a page's took.
double MedianMilliseconds(const LiveServe& serve, const std::string& path) {
  std::vector<double> took;
  const auto client = serve.Client();
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    const auto answer = client->Get(path);
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    took.push_back(answer && answer->status == 200 ? ms : 1e9);
  }
  std::sort(took.begin(), took.end());
  return took[took.size() / 2];
}

// One address that holds every event stream and connection it may, and
// tries for more, leaves another address's page answering at once; its
// connections past the caps are refused at once, said once in the log.
TEST_F(ServeAccessTest, OneAddressAtItsMostLeavesAnotherPageAnswering) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  constexpr const char* kGreedy = "127.0.0.2";
  constexpr int kMostStreams = 8, kMostConnections = 32;
  const std::string stream =
      Filled("GET /api/events HTTP/1.1\r\nHost: {HOST}\r\n\r\n", serve);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kMostStreams; ++i) {
    held.push_back(std::make_unique<RawConnection>(serve.Port(), kGreedy));
    ASSERT_TRUE(held.back()->Connected());
    held.back()->Send(stream);
    const std::string opening = held.back()->Receive("event: status");
    ASSERT_EQ(StatusOf(opening), 200) << i << ": " << opening;
  }
  {
    // Closed by the server once answered: its place is free once it is.
    RawConnection another(serve.Port(), kGreedy);
    another.Send(Filled(
        "GET /api/events HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n",
        serve));
    const std::string refused = another.Receive();
    EXPECT_EQ(StatusOf(refused), 429) << refused;
    EXPECT_NE(
        refused.find("{\"error\":\"this address has 8 event streams "
                     "open, the most one may hold; close a page\",\"code\":"
                     "\"too-many-streams\",\"values\":{\"most\":8}}"),
        std::string::npos)
        << refused;
  }
  // The rest of its connections, each with a request that has not ended:
  // held until the request's time is out.
  const std::string unended =
      Filled("GET / HTTP/1.1\r\nHost: {HOST}\r\nX-Slow: a", serve);
  while (held.size() < kMostConnections) {
    held.push_back(std::make_unique<RawConnection>(serve.Port(), kGreedy));
    ASSERT_TRUE(held.back()->Connected());
    held.back()->Send(unended);
  }
  // The server counts a connection once it took it: the last one in.
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 20; ++i) {
    RawConnection extra(serve.Port(), kGreedy);
    const auto start = Clock::now();
    const std::string refused = extra.Receive();
    EXPECT_EQ(StatusOf(refused), 503) << i << ": " << refused;
    EXPECT_LT(Clock::now() - start, 5s) << i;
  }

  // The page, the state and the history of another viewer: answered while
  // the greedy address holds its connections, whose requests take 10 s to
  // time out. A median within a second tells the two apart on a machine
  // busy with other work; how fast it answers is the benchmark's matter.
  for (const char* path : {"/", "/api/state", "/api/history"}) {
    double median = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      median = MedianMilliseconds(serve, path);
      if (median < 1000) break;
    }
    EXPECT_LT(median, 1000) << path;
  }
  held.clear();
  serve.Run().Signal(SIGTERM);
  EXPECT_EQ(serve.Run().Wait(), 0);
  EXPECT_EQ(Count(serve.Run().Errors(),
                  "serve: 127.0.0.2 holds 32 connections, the most from one "
                  "address: its further ones are refused (503) until some "
                  "end\n"),
            1u)
      << serve.Run().Errors();
}

// Past the connections the server holds in all, whichever addresses they
// come from, a connection is refused at once, said once; once they end, the
// page is served again.
TEST_F(ServeAccessTest, PastItsMostConnectionsTheServerRefusesAtOnce) {
  LiveServe serve(meter_, scratch_.Path(), kQuick);
  constexpr int kMost = 256, kPerAddress = 32;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kMost; ++i) {
    const std::string from = "127.0.0." + std::to_string(3 + i / kPerAddress);
    held.push_back(std::make_unique<RawConnection>(serve.Port(), from.c_str()));
    ASSERT_TRUE(held.back()->Connected()) << i;
  }
  // The server takes the connections one by one: the first refused shows it
  // took them all.
  std::string refused;
  for (int attempt = 0; attempt < 20 && StatusOf(refused) != 503; ++attempt) {
    RawConnection extra(serve.Port(), "127.0.0.100");
    refused = extra.Receive("", 1s);
  }
  EXPECT_EQ(StatusOf(refused), 503) << refused;
  EXPECT_NE(refused.find("{\"error\":\"the server has 256 connections open, "
                         "its most; try again later\",\"code\":\"server-full\","
                         "\"values\":{\"most\":256}}"),
            std::string::npos)
      << refused;
  // Written before the library sees a request, and still with the rules
  // for the browser.
  EXPECT_NE(refused.find("\r\nX-Content-Type-Options: nosniff\r\n"),
            std::string::npos)
      << refused;
  RawConnection another(serve.Port(), "127.0.0.101");
  EXPECT_EQ(StatusOf(another.Receive()), 503);

  held.clear();
  // Each ends once the server reads its end.
  const auto limit = Clock::now() + 10s;
  int status = 0;
  while (Clock::now() < limit) {
    const auto page = serve.Client()->Get("/");
    status = page ? page->status : 0;
    if (status == 200) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
  serve.Run().Signal(SIGTERM);
  EXPECT_EQ(serve.Run().Wait(), 0);
  EXPECT_EQ(Count(serve.Run().Errors(),
                  "serve: 256 connections are open, the most at once: "
                  "further ones are refused (503) until some end\n"),
            1u)
      << serve.Run().Errors();
}

// Between readings an event stream gets a keep-alive comment, so that no
// proxy or browser takes it for dead; a connection that sends nothing, or
// trickles a request that never ends, is cut off meanwhile.
TEST_F(ServeAccessTest, IdleStreamIsKeptAliveWhileIdleAndTricklingOnesEnd) {
  LiveServe serve(meter_, scratch_.Path(), {"--interval", "1h"});
  RawConnection viewer(serve.Port());
  viewer.Send(
      Filled("GET /api/events HTTP/1.1\r\nHost: {HOST}\r\n\r\n", serve));
  RawConnection idle(serve.Port());
  RawConnection trickling(serve.Port());
  trickling.Send(Filled("GET / HTTP/1.1\r\nHost: {HOST}\r\nX-Slow: ", serve));
  const auto start = Clock::now();
  std::atomic<bool> trickleEnded{false};
  std::thread trickle([&] {
    // A byte well within each read's time limit, for longer than a whole
    // request may take.
    while (Clock::now() - start < 25s && !trickleEnded) {
      std::this_thread::sleep_for(500ms);
      trickling.Send("a");
      pollfd watched{trickling.Socket(), POLLIN | POLLRDHUP, 0};
      if (::poll(&watched, 1, 0) > 0) trickleEnded = true;
    }
  });
  const std::string idleGot = idle.Receive("", 20s);
  const auto idleEnded = Clock::now() - start;
  const std::string stream = viewer.Receive(": keep-alive\n\n", 25s);
  trickle.join();
  EXPECT_EQ(idleGot, "");
  EXPECT_LT(idleEnded, 15s);
  EXPECT_TRUE(trickleEnded);
  EXPECT_NE(stream.find("\r\n: keep-alive\n\n"), std::string::npos) << stream;
  EXPECT_NE(stream.find("event: status\ndata: "), std::string::npos);
}

// A viewer whose stream is never read holds back neither the readings nor
// the other viewers.
TEST_F(ServeAccessTest, StalledViewerDelaysNoOtherViewer) {
  LiveServe serve(meter_, scratch_.Path(), {"--interval", "20ms"});
  RawConnection stalled(serve.Port());
  stalled.Send(
      Filled("GET /api/events HTTP/1.1\r\nHost: {HOST}\r\n\r\n", serve));
  std::vector<Clock::time_point> arrivals;
  ReadEvents(serve, [&arrivals](const std::vector<StreamEvent>& events) {
    if (!events.empty() && events.back().name == "reading") {
      arrivals.push_back(Clock::now());
    }
    return arrivals.size() >= 200;
  });
  ASSERT_EQ(arrivals.size(), 200u);
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_LT(arrivals[i] - arrivals[i - 1], 1s) << i;
  }
}

TEST_F(ServeAccessTest, PortInUseIsSaidAndEndsWithStatusOne) {
  LiveServe first(meter_, scratch_.Path(), kQuick);
  SimulatedMeter other;
  RunOptions run;
  run.arguments = {"--port", other.DevicePath(), "serve", "--listen",
                   first.HostAndPort()};
  const RunResult second = RunProgram(BuiltProgram("phm210-lab"), run);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_NE(second.stderrOutput.find("cannot listen on " + first.HostAndPort() +
                                     ": the port is in use"),
            std::string::npos)
      << second.stderrOutput;
  EXPECT_EQ(second.output, "");
}

struct RefusedCase {
  std::vector<std::string> options;
  const char* said;
};

// Nonsense is refused before the meter's port or a network port is opened.
TEST_F(ServeAccessTest, NonsenseIsRefusedBeforeAnyPortOpens) {
  const RefusedCase cases[] = {
      {{"--listen", "8210"}, "--listen: '8210' is no ADDR:PORT"},
      {{"--listen", "example.org:80"}, "is no ADDR:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "is no ADDR:PORT"},
      {{"--records", scratch_ / "missing"}, "is no folder"},
      {{"--interval", "0"}, "--interval: '0' is no interval"},
      {{"--stable", "0/1s"}, "has a DELTA of 0"},
  };
  for (const RefusedCase& c : cases) {
    RunOptions run;
    run.arguments = {"--port", meter_.DevicePath(), "serve"};
    run.arguments.insert(run.arguments.end(), c.options.begin(),
                         c.options.end());
    const RunResult result = RunProgram(BuiltProgram("phm210-lab"), run);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_NE(result.stderrOutput.find(c.said), std::string::npos)
        << result.stderrOutput;
    EXPECT_EQ(result.output, "") << c.said;
  }
  meter_.Stop();
  EXPECT_EQ(meter_.Log(), "");
}

// Ctrl-C, SIGTERM and SIGHUP each end the run at once, with viewers
// connected and a record being written, the record whole.
TEST_F(ServeAccessTest, StopSignalsEndTheRunAtOnceWithTheRecordWhole) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    LiveServe serve(meter_, scratch_.Path(), {"--interval", "20ms"});
    const std::string name = "stop-" + std::to_string(signal);
    // Started after the session's first samples: its rows still count their
    // time from the session's start, which its header names.
    const nlohmann::json sampled =
        AwaitState(serve, [](const nlohmann::json& state) {
          return state["reading"].is_object() &&
                 state["reading"]["seq"].get<std::int64_t>() >= 2;
        });
    ASSERT_TRUE(sampled["reading"].is_object()) << sampled.dump();
    const std::string sessionStart = sampled["session"]["start"];
    ASSERT_EQ(serve.Control("/api/record/start", {{"name", name}}).first, 200);
    RawConnection viewer(serve.Port());
    viewer.Send(
        Filled("GET /api/events HTTP/1.1\r\nHost: {HOST}\r\n\r\n", serve));
    RawConnection idle(serve.Port());
    // The viewer's stream under way, and three samples in the record.
    const std::string streamed = viewer.Receive("\ndata: ");
    ASSERT_NE(streamed.find("\ndata: "), std::string::npos) << streamed;
    const std::int64_t recordFrom = serve.State()["reading"]["seq"];
    AwaitState(serve, [recordFrom](const nlohmann::json& state) {
      return state["reading"]["seq"].get<std::int64_t>() >= recordFrom + 3;
    });
    const auto start = Clock::now();
    serve.Run().Signal(signal);
    EXPECT_EQ(serve.Run().Wait(), 0) << serve.Run().Errors();
    EXPECT_LT(Clock::now() - start, 3s);

    const std::string record = FileBytes(scratch_ / (name + ".csv"));
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitWholeLines(record, lines)) << record;
    EXPECT_NE(record.find("\n# start: " + sessionStart + "\n"),
              std::string::npos)
        << record;
    std::size_t rows = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line[0] == '#') continue;
      if (rows++ == 0) {
        EXPECT_EQ(line, "seq,time,elapsed_s,ph,mv,temp_c,status,latency_ms");
        continue;
      }
      EXPECT_TRUE(std::regex_match(
          line, std::regex("[0-9]+,[-0-9T:.+]+,[0-9]+\\.[0-9]{3},7,0,25,"
                           // a loaded machine may overrun a 20 ms sample
                           "(ok|skipped),[0-9.]+")))
          << line;
    }
    EXPECT_GT(rows, 2u) << record;
  }
}

// While a point waits for a stable pH the readings go on; a stop ends the
// wait at once.
TEST_F(ServeAccessTest, ReadingsGoOnWhileAPointWaitsAndAStopEndsTheWait) {
  LiveServe serve(meter_, scratch_.Path(),
                  {"--interval", "100ms", "--stable", "0.01/1h"});
  ASSERT_EQ(serve.Control("/api/mode", {{"mode", "titration"}}).first, 200);
  ASSERT_EQ(serve.Control("/api/titration/point", {{"volume_ml", 0}}).first,
            202);
  const nlohmann::json waiting =
      AwaitState(serve, [](const nlohmann::json& state) {
        return state["titration"]["busy"] == true &&
               state["reading"].is_object();
      });
  const std::int64_t seq = waiting["reading"]["seq"];
  AwaitState(serve, [seq](const nlohmann::json& state) {
    return state["reading"]["seq"].get<std::int64_t>() >= seq + 3 &&
           state["titration"]["busy"] == true;
  });
  const auto start = Clock::now();
  serve.Run().Signal(SIGTERM);
  EXPECT_EQ(serve.Run().Wait(), 0) << serve.Run().Errors();
  EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
