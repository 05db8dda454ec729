// The live view's own rules, without a server: who may reach it by which
// name, who may control it, what a record may be called, and how a viewer
// that falls behind is let go, and how much of a long session is kept for a
// page that opens late.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "lab/serve/access_rules.h"
#include "lab/serve/event_hub.h"
#include "lab/serve/reading_history.h"

namespace {

using namespace std::chrono_literals;

struct HostCase {
  const char* host;
  bool allowed;
};

TEST(ServeAccess, HostIsTheListenAddressLocalhostOrAnIpLiteral) {
  const ListenAddress listen{"127.0.0.1", 8210};
  const HostCase cases[] = {
      {"127.0.0.1:8210", true},
      {"127.0.0.1", true},
      {"localhost:8210", true},
      {"localhost", true},
      {"192.168.1.20:8210", true},  // a class's browsers, by the address
      {"[::1]:8210", true},
      {"[fe80::1]", true},
      // Names a stranger's DNS could point here (rebinding).
      {"evil.example:8210", false},
      {"localhost.evil.example:8210", false},
      {"127.0.0.1.nip.io:8210", false},
      {"LOCALHOST.:8210", false},
      {"", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:99999", false},
      {"127.0.0.1:8210:8210", false},
      {"256.0.0.1:8210", false},
      {"01.2.3.4", false},
      {"[evil.example]:8210", false},
      {"[::1", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, listen), c.allowed) << c.host;
  }
}

TEST(ServeAccess, OriginMustBeThePagesOwn) {
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8210", "127.0.0.1:8210"));
  const char* refused[] = {"http://evil.example",
                           "https://127.0.0.1:8210",
                           "http://127.0.0.1:8211",
                           "http://127.0.0.1:8210/",
                           "null",
                           ""};
  for (const char* origin : refused) {
    EXPECT_FALSE(OriginAllowed(origin, "127.0.0.1:8210")) << origin;
  }
  EXPECT_FALSE(OriginAllowed("http://", ""));
}

TEST(ServeAccess, TokensAreNewEachTimeAndComparedWhole) {
  const std::string token = NewAccessToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) tokens.insert(NewAccessToken());
  EXPECT_EQ(tokens.size(), 100u);

  EXPECT_TRUE(SameToken(token, token));
  EXPECT_FALSE(SameToken(token.substr(0, 31), token));
  EXPECT_FALSE(SameToken(token + "0", token));
  EXPECT_FALSE(SameToken("", token));
  EXPECT_FALSE(SameToken("", ""));  // a run always has a token
  std::string last = token;
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(SameToken(last, token));
}

struct NameCase {
  const char* typed;
  const char* file;  // nullptr: refused
};

TEST(ServeAccess, RecordNamesAreFileNamesInTheFolderOnly) {
  const std::string longest(64, 'a');
  const NameCase cases[] = {
      {"class-3b", "class-3b.csv"},
      {"class-3b.csv", "class-3b.csv"},
      {"run_2.b", "run_2.b.csv"},
      {"a", "a.csv"},
      {longest.c_str(), nullptr},  // filled in below
      {"", nullptr},
      {".hidden", nullptr},
      {"..", nullptr},
      {"../etc/passwd", nullptr},
      {"a/b", nullptr},
      {"a\\b", nullptr},
      {"a b", nullptr},
      {"caf\xc3\xa9", nullptr},
      {"a\nb", nullptr},
  };
  for (const NameCase& c : cases) {
    const auto file = RecordFileName(c.typed);
    if (c.typed == longest.c_str()) {
      EXPECT_EQ(file, longest + ".csv");
    } else if (c.file == nullptr) {
      EXPECT_FALSE(file) << c.typed;
    } else {
      EXPECT_EQ(file, c.file) << c.typed;
    }
  }
  EXPECT_FALSE(RecordFileName(longest + "a"));
}

TEST(ServeAccess, ListenAddressIsAnIpv4AddressAndAPort) {
  const auto loopback = ReadListenAddress("127.0.0.1:8210");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->host, "127.0.0.1");
  EXPECT_EQ(loopback->port, 8210);
  EXPECT_TRUE(ReadListenAddress("0.0.0.0:8210"));
  EXPECT_EQ(ReadListenAddress("127.0.0.1:0")->port, 0);
  const char* refused[] = {"127.0.0.1",       "8210",
                           ":8210",           "localhost:8210",
                           "127.0.0.1:65536", "127.0.0.1:-1",
                           "127.0.0.1:08210", "1.2.3:8210",
                           "127.0.0.1:80a",   ""};
  for (const char* text : refused) {
    EXPECT_FALSE(ReadListenAddress(text)) << text;
  }
}

TEST(ServeEvents, ViewerStartsUpToDateThenGetsEachEventInOrder) {
  EventHub hub(8);
  const auto viewer = hub.Subscribe({"first\n\n"});
  hub.Publish("reading", "1");
  hub.Publish("reading", "2");
  std::string event;
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, "first\n\n");
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, EventText("reading", "1"));
  ASSERT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Event);
  EXPECT_EQ(event, EventText("reading", "2"));
  EXPECT_EQ(viewer->Pop(0ms, event), EventQueue::Next::Idle);
}

// A viewer that stops reading is let go once its queue is full; the others
// and the publisher go on as before, and memory stays bounded.
TEST(ServeEvents, ViewerThatFallsBehindIsDroppedAndTheOthersGoOn) {
  EventHub hub(4);
  const auto stalled = hub.Subscribe({});
  const auto reading = hub.Subscribe({});
  std::string event;
  for (int i = 0; i < 10; ++i) {
    hub.Publish("reading", std::to_string(i));
    ASSERT_EQ(reading->Pop(0ms, event), EventQueue::Next::Event);
    EXPECT_EQ(event, EventText("reading", std::to_string(i)));
  }
  EXPECT_EQ(stalled->Pop(0ms, event), EventQueue::Next::Ended);
  EXPECT_EQ(hub.Viewers(), 1u);
}

TEST(ServeEvents, ClosingTheHubEndsEveryStreamAndLaterOnes) {
  EventHub hub(4);
  const auto viewer = hub.Subscribe({});
  hub.Close();
  std::string event;
  EXPECT_EQ(viewer->Pop(1s, event), EventQueue::Next::Ended);
  EXPECT_EQ(hub.Subscribe({})->Pop(1s, event), EventQueue::Next::Ended);
}

// However long the session, the history holds at most its capacity, and
// what it holds spans the whole session evenly: from the first reading to
// within one step of the newest, each list in step with the others.
TEST(ServeHistory, StaysWithinItsBoundAndSpansTheWholeSessionEvenly) {
  constexpr std::size_t kCapacity = 8;
  const std::uint64_t counts[] = {1, 7, 8, 9, 17, 1000, 4097};
  for (const std::uint64_t count : counts) {
    SCOPED_TRACE(count);
    ReadingHistory history(kCapacity);
    for (std::uint64_t seq = 1; seq <= count; ++seq) {
      LogRow row;
      row.seq = seq;
      row.elapsedSeconds = static_cast<double>(seq) / 10;
      row.values[0] = static_cast<double>(seq) + 0.25;
      if (seq % 3 != 0) row.values[1] = -static_cast<double>(seq);
      row.stable = seq % 2 == 0;
      history.Add(row);
      ASSERT_LE(history.Size(), kCapacity) << "after " << seq;
    }
    const nlohmann::json kept = nlohmann::json::parse(history.Json());
    const std::vector<std::uint64_t> seqs = kept["seq"];
    const std::uint64_t step = kept["step"];
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(seqs.front(), 1u);
    EXPECT_GT(seqs.back() + step, count);
    // Never thinned further than the bound asks.
    if (count >= kCapacity) {
      EXPECT_GE(seqs.size(), kCapacity / 2);
    }
    for (std::size_t i = 0; i < seqs.size(); ++i) {
      const std::uint64_t seq = seqs[i];
      if (i > 0) {
        EXPECT_EQ(seq - seqs[i - 1], step);
      }
      EXPECT_EQ(kept["elapsed_s"][i], static_cast<double>(seq) / 10);
      EXPECT_EQ(kept["ph"][i], static_cast<double>(seq) + 0.25);
      if (seq % 3 == 0) {
        EXPECT_TRUE(kept["mv"][i].is_null());
      } else {
        EXPECT_EQ(kept["mv"][i], -static_cast<double>(seq));
      }
      EXPECT_TRUE(kept["temp_c"][i].is_null());
      EXPECT_EQ(kept["stable"][i], seq % 2 == 0);
    }
  }
}

}  // namespace
