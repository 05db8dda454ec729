// What publishing checks and keeps without a broker: the broker URL and
// credentials read before measuring, and the spool file across sessions.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lab/acquisition/log_format.h"
#include "lab/publish/publish_target.h"
#include "lab/publish/sample_spool.h"
#include "scratch_files.h"

namespace {

struct TargetCase {
  std::string url;
  bool tls;
  std::string host;
  int port;
  std::string prefix;
};

TEST(PublishTarget, ReadsHostPortAndPrefix) {
  const std::vector<TargetCase> cases = {
      {"mqtt://broker/lab", false, "broker", 1883, "lab"},
      {"mqtts://broker.example.org/lab", true, "broker.example.org", 8883,
       "lab"},
      {"mqtt://10.0.0.5:1884/school/room-3/bench_2", false, "10.0.0.5", 1884,
       "school/room-3/bench_2"},
      {"mqtt://[::1]:1885/lab", false, "::1", 1885, "lab"},
      {"mqtt://[fe80::1]/lab", false, "fe80::1", 1883, "lab"},
      {"mqtt://h:65535/caf\xc3\xa9", false, "h", 65535, "caf\xc3\xa9"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.url);
    PublishTarget target;
    EXPECT_EQ(ReadPublishTarget(c.url, target), "");
    EXPECT_EQ(target.tls, c.tls);
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.prefix, c.prefix);
  }
}

TEST(PublishTarget, RefusesNonsenseWithTheReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://broker/lab", "is no broker URL"},
      {"broker/lab", "is no broker URL"},
      {"mqtt://broker", "has no topic prefix"},
      {"mqtt://broker/", "has no topic prefix after the host"},
      {"mqtt:///lab", "has no host"},
      {"mqtt://:1883/lab", "has no host"},
      {"mqtt://broker:/lab", "has an empty port"},
      {"mqtt://broker:0/lab", "no number from 1 to 65535"},
      {"mqtt://broker:65536/lab", "no number from 1 to 65535"},
      {"mqtt://broker:-1/lab", "no number from 1 to 65535"},
      {"mqtt://broker:18x3/lab", "no number from 1 to 65535"},
      {"mqtt://[::1/lab", "unclosed"},
      {"mqtt://user:secret@broker/lab", "never on the command line"},
      {"mqtt://bro ker/lab", "space, control or non-ASCII"},
      {"mqtt://broker/lab/+", "wildcards"},
      {"mqtt://broker/lab/#", "wildcards"},
      {"mqtt://broker/la+b", "wildcards"},
      {"mqtt://broker//lab", "empty level"},
      {"mqtt://broker/lab/", "empty level"},
      {"mqtt://broker/a//b", "empty level"},
      {"mqtt://broker/lab\n1", "control character"},
      {"mqtt://broker/caf\xe9", "not UTF-8"},
      {"mqtt://broker/" + std::string(257, 'a'), "longer than 256"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    PublishTarget target;
    EXPECT_NE(ReadPublishTarget(url, target).find(reason), std::string::npos)
        << ReadPublishTarget(url, target);
  }
}

TEST(SubscribeTarget, TakesWholeLevelWildcardsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mqtt://broker/lab/+", ""},
      {"mqtt://broker/+", ""},
      {"mqtt://broker/+/room-3/+", ""},
      {"mqtt://broker/lab/bench-1", ""},
      {"mqtt://broker/lab/#", "has '#' in its pattern"},
      {"mqtt://broker/#", "has '#' in its pattern"},
      {"mqtt://broker/lab/+#", "has '#' in its pattern"},
      {"mqtt://broker/la+", "not a whole level"},
      {"mqtt://broker/lab/+b", "not a whole level"},
      {"mqtt://broker/lab/++", "not a whole level"},
      {"mqtt://broker/lab//+", "empty level"},
      {"mqtt://broker/lab/+/", "empty level"},
  };
  for (const auto& [url, reason] : cases) {
    SCOPED_TRACE(url);
    PublishTarget target;
    const std::string problem = ReadSubscribeTarget(url, target);
    if (reason.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ("mqtt://broker/" + target.prefix, url);
    } else {
      EXPECT_NE(problem.find(reason), std::string::npos) << problem;
    }
  }
}

TEST(Credentials, ReadsEitherForm) {
  const std::vector<std::pair<std::string, BrokerAccount>> cases = {
      {"username lab\npassword s3cret\n", {"lab", "s3cret"}},
      {"# the bench's login\r\npassword=a b:c\r\nusername=lab\r\n",
       {"lab", "a b:c"}},
      {"lab:s3:cret\n", {"lab", "s3:cret"}},
      {"lab:", {"lab", ""}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    BrokerAccount account;
    EXPECT_EQ(ReadCredentialsText(text, account), "");
    EXPECT_EQ(account.username, want.username);
    EXPECT_EQ(account.password, want.password);
  }
}

TEST(Credentials, RefusesWithoutQuotingTheSecret) {
  for (const std::string text :
       {"", "password hunter2\n", "username lab\n", "lab:hunter2\nx:hunter2\n",
        ":hunter2\n", "hunter2\n"}) {
    SCOPED_TRACE(text);
    BrokerAccount account;
    const std::string problem = ReadCredentialsText(text, account);
    EXPECT_NE(problem, "");
    EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
  }
}

TEST(InfluxTag, EscapesWhatTheProtocolSeparates) {
  EXPECT_EQ(InfluxTagText("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(InfluxTagText("a b,c=d"), "a\\ b\\,c\\=d");
  EXPECT_EQ(InfluxTagText("\\\\.\\COM10"), "\\\\\\\\.\\\\COM10");
  EXPECT_EQ(InfluxTagText("a\nb\x7f"), "a\\x0ab\\x7f");
}

// The spool's file as a later session finds it.
class SpoolFile : public ::testing::Test {
 protected:
  ScratchDirectory folder_{"spool"};
  std::string path_ = folder_ / "bench.spool";
  std::vector<std::string> notes_;  // what taking the file over told

  // About as long as a session's sample.
  static std::string Sample(int seq) {
    return "{\"seq\":" + std::to_string(seq) + ",\"pad\":\"" +
           std::string(120, '-') + "\"}";
  }
  // Hands out everything, numbering the messages from `firstId`.
  static void HandAll(SampleSpool& spool, int firstId) {
    int id = firstId;
    spool.HandOut(1000,
                  [&](const std::string&, SampleSpool::Kind) { return id++; });
  }
  // The samples a new session takes over from the file.
  std::vector<std::string> TakenOver(std::uint64_t limit = 100) {
    SampleSpool spool(limit);
    EXPECT_EQ(spool.UseFile(path_, notes_), "");
    std::vector<std::string> texts;
    spool.HandOut(1'000'000, [&](const std::string& text, SampleSpool::Kind) {
      texts.push_back(text);
      return static_cast<int>(texts.size());
    });
    return texts;
  }
};

TEST_F(SpoolFile, KeepsWhatWasNotAcknowledgedInOrder) {
  {
    SampleSpool spool(100);
    ASSERT_EQ(spool.UseFile(path_, notes_), "");
    std::string error;
    for (int seq = 1; seq <= 5; ++seq)
      ASSERT_TRUE(spool.Add(Sample(seq), error));
    HandAll(spool, 10);
    // Acknowledged out of order: the third stays until the first two left.
    spool.Acknowledged(12);
    spool.Acknowledged(10);
    EXPECT_EQ(spool.Now().waiting, 4u);
    spool.Acknowledged(11);
    EXPECT_EQ(spool.Now().waiting, 2u);
    EXPECT_EQ(spool.Now().published, 3u);
  }  // as if killed: nothing more is written
  EXPECT_EQ(TakenOver(), (std::vector<std::string>{Sample(4), Sample(5)}));
  // Taking over writes the file anew with only what waits.
  EXPECT_EQ(FileBytes(path_), Sample(4) + "\n" + Sample(5) + "\n");
}

TEST_F(SpoolFile, EmptiedWhenEverythingLeft) {
  SampleSpool spool(100);
  ASSERT_EQ(spool.UseFile(path_, notes_), "");
  std::string error;
  ASSERT_TRUE(spool.Add(Sample(1), error));
  ASSERT_TRUE(spool.Add(Sample(2), error));
  HandAll(spool, 1);
  spool.Acknowledged(1);
  spool.Acknowledged(2);
  EXPECT_EQ(FileBytes(path_), "");
  ASSERT_TRUE(spool.Add(Sample(3), error));
  EXPECT_EQ(FileBytes(path_), Sample(3) + "\n");
}

TEST_F(SpoolFile, StaysSmallWhileABacklogDrains) {
  auto owner = std::make_unique<SampleSpool>(100000);
  SampleSpool& spool = *owner;
  ASSERT_EQ(spool.UseFile(path_, notes_), "");
  std::string error;
  constexpr int kSamples = 20000;
  for (int seq = 1; seq <= kSamples; ++seq) {
    ASSERT_TRUE(spool.Add(Sample(seq), error));
  }
  const std::size_t full = FileBytes(path_).size();
  // Acknowledged one by one while more keep coming.
  int nextSeq = kSamples + 1;
  for (int round = 0; round < kSamples - 10; ++round) {
    int id = 0;
    spool.HandOut(1,
                  [&](const std::string&, SampleSpool::Kind) { return ++id; });
    spool.Acknowledged(1);
    if (round % 2 == 0) {
      ASSERT_TRUE(spool.Add(Sample(nextSeq++), error));
    }
  }
  spool.Sync();  // the rewrite is the file's own thread's
  EXPECT_LT(FileBytes(path_).size(), full);
  const std::uint64_t waiting = spool.Now().waiting;
  owner.reset();
  const std::vector<std::string> left = TakenOver(100000);
  ASSERT_EQ(left.size(), waiting);
  EXPECT_EQ(left.front(), Sample(kSamples - 9));
  EXPECT_EQ(left.back(), Sample(nextSeq - 1));
}

TEST_F(SpoolFile, PastTheLimitTheOldestAreDropped) {
  {
    SampleSpool spool(3);
    ASSERT_EQ(spool.UseFile(path_, notes_), "");
    std::string error;
    for (int seq = 1; seq <= 5; ++seq) {
      ASSERT_TRUE(spool.Add(Sample(seq), error));
    }
    EXPECT_EQ(spool.Now().waiting, 3u);
    EXPECT_EQ(spool.Now().dropped, 2u);
  }
  EXPECT_EQ(TakenOver(),
            (std::vector<std::string>{Sample(3), Sample(4), Sample(5)}));
  // A later session with a smaller limit keeps the newest too.
  EXPECT_EQ(TakenOver(2), (std::vector<std::string>{Sample(4), Sample(5)}));
}

// Two sessions on one spool would publish each other's samples and
// take turns emptying the file.
TEST_F(SpoolFile, OneSessionAtATime) {
  auto first = std::make_unique<SampleSpool>(100);
  ASSERT_EQ(first->UseFile(path_, notes_), "");
  std::string error;
  ASSERT_TRUE(first->Add(Sample(1), error));
  SampleSpool second(100);
  EXPECT_EQ(second.UseFile(path_, notes_), "another session uses it now");
  EXPECT_EQ(FileBytes(path_), Sample(1) + "\n");
  first.reset();
  EXPECT_EQ(TakenOver(), std::vector<std::string>{Sample(1)});
}

TEST_F(SpoolFile, RefusesAFileThatIsNoSpool) {
  for (const std::string& bytes : std::vector<std::string>{
           "# phm210-lab 1.0\nseq,time\n", "not a sample\nnor this\n",
           std::string(100 * 1024, 'x')}) {
    {
      std::ofstream file(path_, std::ios::binary | std::ios::trunc);
      file << bytes;
    }
    SampleSpool spool(100);
    EXPECT_NE(spool.UseFile(path_, notes_), "");
    // Left as it was: it may be someone's record.
    EXPECT_EQ(FileBytes(path_), bytes);
  }
}

// A power cut mid-write leaves a last line cut short, and a disk may
// damage a line anywhere: what is intact is still published, and what is
// left out is named.
TEST_F(SpoolFile, TornAndDamagedLinesAreLeftOutTheRestKept) {
  const std::string one = Sample(1), two = Sample(2), three = Sample(3);
  struct Case {
    std::string bytes;
    std::vector<std::string> kept;
    std::vector<std::string> notes;  // each found in the notes, in order
  };
  const std::vector<Case> cases = {
      {one + "\n" + two + "\n" + three.substr(0, 40),
       {one, two},
       {"its last line (line 3) was cut short"}},
      // Cut right after a brace, which a sample has inside a value too.
      {one + "\n" + two, {one}, {"(line 2) was cut short"}},
      {one + "\n\x01garbage\xff\n" + three + "\n",
       {one, three},
       {"line 2 is damaged and left out"}},
      // A damaged sample still counts for the markers after it.
      {one + "\nga}rb{age\n" + three + "\n=2\n", {three}, {"line 2"}},
      {one + "\n=2\n" + two + "\n", {one, two}, {"line 2 is damaged"}},
      // A marker cut short may have lost digits: it is not believed.
      {one + "\n" + two + "\n=1", {one, two}, {"(line 3) was cut short"}},
      {one + "\n=1\n=", {}, {"(line 3) was cut short"}},
      {one.substr(0, 10), {}, {"(line 1) was cut short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    {
      std::ofstream file(path_, std::ios::binary | std::ios::trunc);
      file << c.bytes;
    }
    notes_.clear();
    EXPECT_EQ(TakenOver(), c.kept);
    ASSERT_EQ(notes_.size(), c.notes.size()) << testing::PrintToString(notes_);
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_NE(notes_[i].find(c.notes[i]), std::string::npos) << notes_[i];
    }
    // Written anew with only what is kept.
    std::string kept;
    for (const std::string& line : c.kept) kept += line + "\n";
    EXPECT_EQ(FileBytes(path_), kept);
  }
}

std::string SessionFacts(const std::string& start) {
  return "{\"kind\":\"start\",\"start\":\"" + start + "\"}";
}

// Samples of an earlier session are handed out under its own facts, not
// under those of the session that takes them over, also when the earlier
// session's own line had left before.
TEST_F(SpoolFile, EarlierSamplesKeepTheirOwnSession) {
  const std::string earlier = SessionFacts("09:00"),
                    later = SessionFacts("10:00");
  constexpr int kSamples = 3000;
  {
    SampleSpool spool(100000);
    ASSERT_EQ(spool.UseFile(path_, notes_), "");
    std::string error;
    ASSERT_TRUE(spool.AddSession(earlier, error));
    for (int seq = 1; seq <= kSamples; ++seq) {
      ASSERT_TRUE(spool.Add(Sample(seq), error));
    }
    // The session and most samples leave: the file is written anew.
    int id = 0;
    spool.HandOut(2001,
                  [&](const std::string&, SampleSpool::Kind) { return ++id; });
    for (int acknowledged = 1; acknowledged <= 2001; ++acknowledged) {
      spool.Acknowledged(acknowledged);
    }
    EXPECT_EQ(spool.Now().waiting, kSamples - 2000u);
    EXPECT_EQ(spool.CurrentSession(), earlier);
    spool.Sync();
    EXPECT_LT(FileBytes(path_).size(), (kSamples - 1000) * Sample(1).size());
  }
  SampleSpool spool(100000);
  ASSERT_EQ(spool.UseFile(path_, notes_), "");
  EXPECT_EQ(spool.Now().takenOver, kSamples - 2000u);
  std::string error;
  ASSERT_TRUE(spool.AddSession(later, error));
  ASSERT_TRUE(spool.Add(Sample(1), error));
  std::vector<std::pair<SampleSpool::Kind, std::string>> handed;
  spool.HandOut(1'000'000,
                [&](const std::string& text, SampleSpool::Kind kind) {
                  handed.emplace_back(kind, text);
                  return static_cast<int>(handed.size());
                });
  ASSERT_EQ(handed.size(), kSamples - 2000u + 3);
  EXPECT_EQ(handed.front(),
            std::make_pair(SampleSpool::Kind::Session, earlier));
  EXPECT_EQ(handed[1], std::make_pair(SampleSpool::Kind::Sample, Sample(2001)));
  EXPECT_EQ(handed[handed.size() - 2],
            std::make_pair(SampleSpool::Kind::Session, later));
  EXPECT_EQ(handed.back(),
            std::make_pair(SampleSpool::Kind::Sample, Sample(1)));
  // After a reconnection the facts retained again are those of the
  // samples then in line, unless their own line is still to go.
  EXPECT_EQ(spool.CurrentSession(), "");
  spool.Acknowledged(1);
  EXPECT_EQ(spool.CurrentSession(), earlier);
  for (int id = 2; id <= kSamples - 2000 + 1; ++id) spool.Acknowledged(id);
  EXPECT_EQ(spool.CurrentSession(), "");
  spool.Acknowledged(kSamples - 2000 + 2);
  EXPECT_EQ(spool.CurrentSession(), later);
}

}  // namespace
