// The watcher against the real kernel, in temporary folders.
//
// Each case changes the tree in steps. After every step the test makes marker
// files and waits for their events: the kernel queues events in order, and a
// read's folder bookkeeping is done before the next read, so once the second
// marker arrives everything caused by the step has too, and new folders are
// watched. Markers are then left out of what is compared.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"
#include "watch/watcher.hpp"

namespace norvane::watch {
namespace {

using testing::Gate;
using testing::inotify_watch_count;
using testing::Recorder;
using testing::TempDir;
using namespace std::chrono_literals;

// One line per event, paths relative to the watched folder ("." for itself), so
// that a table can spell out what is expected.
std::string describe(const Item& item, const std::string& root) {
  if (!item.ok()) return "error " + item.error().message;
  const Event& e = item.value();
  std::string text;
  switch (e.kind) {
    case Kind::Create: text = e.create == CreateKind::Folder ? "create-folder" : "create-file"; break;
    case Kind::Remove: text = "remove"; break;
    case Kind::Other: text = "other"; break;
    case Kind::Modify:
      if (e.modify == ModifyKind::Data) text = "data";
      else if (e.modify == ModifyKind::Metadata) text = "meta";
      else if (e.rename == RenameMode::From) text = "from";
      else if (e.rename == RenameMode::To) text = "to";
      else if (e.rename == RenameMode::Both) text = "both";
      else text = "rename?";
      break;
    default: text = "kind?"; break;
  }
  for (const std::string& path : e.paths) {
    if (path == root) text += " .";
    else if (path.rfind(root + "/", 0) == 0) text += " " + path.substr(root.size() + 1);
    else text += " !" + path;  // outside the tree: never expected
  }
  return text;
}

bool is_marker(const Item& item) {
  if (!item.ok()) return false;
  for (const std::string& path : item.value().paths) {
    if (path.find("/.marker-") != std::string::npos) return true;
  }
  return false;
}

struct Tree {
  std::string root;     // as given to watch()
  std::string live;     // where the root folder is now
  std::string outside;  // a folder beside it, not watched
  int fd = -1;          // a file a case keeps open across steps
  std::string at(const std::string& rel) const { return live + "/" + rel; }
  std::string out(const std::string& rel) const { return outside + "/" + rel; }
};

void ok(int rc, const std::string& what) {
  EXPECT_EQ(rc, 0) << what << ": " << std::strerror(errno);
}
void make_folder(const std::string& path) { ok(::mkdir(path.c_str(), 0755), "mkdir " + path); }
void make_file(const std::string& path, const std::string& text = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
  if (fd < 0) return;
  if (!text.empty()) {
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  }
  ::close(fd);
}
void write_to(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
  ::close(fd);
}
void move(const std::string& from, const std::string& to) {
  ok(::rename(from.c_str(), to.c_str()), "rename " + from);
}
void link(const std::string& target, const std::string& path) {
  ok(::symlink(target.c_str(), path.c_str()), "symlink " + path);
}

using Step = std::function<void(Tree&)>;

struct Case {
  const char* name;
  Step setup;               // before watch()
  std::vector<Step> steps;  // a marker follows each
  std::vector<std::string> expect;
  bool any_order = false;   // the kernel and the watcher's own scan race: compare as sets
  int watches = -1;         // inotify watches held at the end; -1: not checked
};

// "d/d/.../d", levels deep: deeper than a walk keeps folders open for, so part
// of the tree is reached by path instead.
std::string nested(int levels) {
  std::string path = "d";
  for (int i = 1; i < levels; ++i) path += "/d";
  return path;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"create",
       nullptr,
       {[](Tree& t) { make_folder(t.at("d")); },
        [](Tree& t) { make_file(t.at("f")); },
        [](Tree& t) { link("f", t.at("l")); },
        [](Tree& t) { ok(::mkfifo(t.at("p").c_str(), 0644), "mkfifo"); }},
       {"create-folder d", "create-file f", "create-file l", "create-file p"},
       false,
       2},
      {"write_then_close",
       [](Tree& t) { make_file(t.at("f")); },
       {[](Tree& t) {
          t.fd = ::open(t.at("f").c_str(), O_WRONLY | O_CLOEXEC);
          EXPECT_EQ(::write(t.fd, "x", 1), 1);
        },
        [](Tree& t) { ::close(std::exchange(t.fd, -1)); }},
       {"data f"}},
      {"truncate",
       [](Tree& t) { make_file(t.at("f"), "abc"); },
       {[](Tree& t) { ok(::truncate(t.at("f").c_str(), 0), "truncate"); }},
       {"data f"}},
      {"chmod",
       [](Tree& t) {
         make_folder(t.at("s"));
         make_file(t.at("f"));
       },
       {[](Tree& t) { ok(::chmod(t.at("s").c_str(), 0700), "chmod s"); },
        [](Tree& t) { ok(::chmod(t.at("f").c_str(), 0600), "chmod f"); }},
       // The sub-folder's own watch reports too.
       {"meta s", "meta s", "meta f"}},
      {"rename_within",
       [](Tree& t) {
         make_file(t.at("f"));
         make_folder(t.at("a"));
         make_file(t.at("a/x"));
       },
       {[](Tree& t) { move(t.at("f"), t.at("g")); },
        [](Tree& t) { move(t.at("a"), t.at("b")); },
        [](Tree& t) { write_to(t.at("b/x"), "1"); }},
       {"from f", "to g", "both f g", "from a", "to b", "both a b", "data b/x"},
       false,
       2},
      {"move_out",
       [](Tree& t) {
         make_file(t.at("f"));
         make_folder(t.at("a"));
         make_folder(t.at("a/sub"));
       },
       {[](Tree& t) { move(t.at("f"), t.out("f")); },
        [](Tree& t) { move(t.at("a"), t.out("a")); },
        [](Tree& t) { make_file(t.out("a/sub/later")); }},
       {"from f", "from a"},
       false,
       1},
      {"move_in",
       [](Tree& t) {
         make_file(t.out("f"));
         make_folder(t.out("m"));
         make_file(t.out("m/x"));
         make_folder(t.out("m/y"));
         make_file(t.out("m/y/z"));
       },
       {[](Tree& t) { move(t.out("f"), t.at("f")); },
        [](Tree& t) { move(t.out("m"), t.at("m")); },
        [](Tree& t) { write_to(t.at("m/y/z"), "1"); }},
       // One event for the folder, none for what it brought; later changes are seen.
       {"to f", "to m", "data m/y/z"},
       false,
       3},
      {"root_moved",
       nullptr,
       {[](Tree& t) {
          const std::string moved = t.outside + "-moved";
          move(t.live, moved);
          t.live = moved;
        },
        [](Tree& t) { make_file(t.at("n")); }},
       // Still reported under the path that was watched.
       {"from .", "create-file n"},
       false,
       1},
      {"delete",
       [](Tree& t) {
         make_file(t.at("f"), "data");
         make_folder(t.at("d"));
       },
       {[](Tree& t) { ok(::unlink(t.at("f").c_str()), "unlink"); },
        [](Tree& t) { ok(::rmdir(t.at("d").c_str()), "rmdir"); }},
       {"remove f", "remove d"},
       false,
       1},
      {"non_utf8_name",
       nullptr,
       {[](Tree& t) { make_file(t.at("\xff\xfe.bin")); }},
       {"create-file \xff\xfe.bin"}},
      {"mkdir_p_then_file",
       nullptr,
       {[](Tree& t) {
         make_folder(t.at("a"));
         make_folder(t.at("a/b"));
         make_folder(t.at("a/b/c"));
         make_file(t.at("a/b/c/f"));
       }},
       {"create-folder a", "create-folder a/b", "create-folder a/b/c", "create-file a/b/c/f"},
       true,
       4},
      {"link_cycle",
       [](Tree& t) {
         make_folder(t.at("d"));
         link(t.live, t.at("d/up"));  // back to the root: must not loop
         make_folder(t.out("t"));
         link(t.out("t"), t.at("lt"));  // to a folder elsewhere: followed
       },
       {[](Tree& t) { make_file(t.at("d/n")); },
        [](Tree& t) { make_file(t.out("t/n")); }},
       {"create-file d/n", "create-file lt/n"},
       false,
       3},
      {"deep_tree",
       [](Tree& t) {
         for (int level = 1; level <= 100; ++level) make_folder(t.at(nested(level)));
       },
       {[](Tree& t) { make_file(t.at(nested(100) + "/f")); }},
       {"create-file " + nested(100) + "/f"},
       false,
       101},
  };
  return table;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WatcherCase : public ::testing::TestWithParam<Case> {};

TEST_P(WatcherCase, ReportsTheChange) {
  const Case& c = GetParam();
  TempDir base;
  ASSERT_FALSE(base.path().empty());
  Tree tree{base.path() + "/root", base.path() + "/root", base.path() + "/outside"};
  make_folder(tree.root);
  make_folder(tree.outside);
  if (c.setup) c.setup(tree);

  Recorder recorder;
  auto watcher = Watcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok()) << watcher.error().message;
  const auto watched = (*watcher)->watch(tree.root);
  ASSERT_TRUE(watched.ok()) << watched.error().message;

  int markers = 0;
  for (const Step& step : c.steps) {
    step(tree);
    // Two markers: the first may share a read with the step's events, and a
    // read's new folders are watched only after all of its events went out.
    for (int twice = 0; twice < 2; ++twice) {
      const std::string marker = ".marker-" + std::to_string(markers++);
      make_file(tree.at(marker));
      const std::string reported = tree.root + "/" + marker;
      ASSERT_TRUE(recorder.wait_for([&](const std::vector<Item>& items) {
        return std::any_of(items.begin(), items.end(), [&](const Item& i) {
          return i.ok() && i.value().kind == Kind::Create && i.value().paths == std::vector{reported};
        });
      })) << "no event for " << marker;
    }
  }

  std::vector<std::string> got;
  for (const Item& item : recorder.items()) {
    if (!is_marker(item)) got.push_back(describe(item, tree.root));
  }
  if (c.any_order) {
    EXPECT_EQ(std::set(got.begin(), got.end()), std::set(c.expect.begin(), c.expect.end()));
  } else {
    EXPECT_EQ(got, c.expect);
  }
  if (c.watches >= 0) {
    EXPECT_EQ(inotify_watch_count(), c.watches);
  }
  if (tree.fd >= 0) ::close(tree.fd);
}

INSTANTIATE_TEST_SUITE_P(Changes, WatcherCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Deleting the root leaves nowhere to put a marker: its one event is awaited.
TEST(Watcher, RootDeletedIsRemove) {
  TempDir base;
  const std::string root = base.path() + "/root";
  make_folder(root);
  Recorder recorder;
  auto watcher = Watcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->watch(root).ok());
  ok(::rmdir(root.c_str()), "rmdir root");
  ASSERT_TRUE(recorder.wait_for([](const auto& items) { return !items.empty(); }));
  EXPECT_EQ(describe(recorder.items().front(), root), "remove .");
}

TEST(Watcher, WatchFailsOnMissingFolderOrFile) {
  TempDir base;
  make_file(base.path() + "/file");
  Recorder recorder;
  auto watcher = Watcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {base.path() + "/missing", "No such file or directory (os error 2)"},
      {base.path() + "/file", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    const auto result = (*watcher)->watch(c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error().message, c.path + ": " + c.text);
  }
  EXPECT_EQ(inotify_watch_count(), 0);
}

class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : saved_(::getcwd(nullptr, 0)) {
    ok(::chdir(path.c_str()), "chdir");
  }
  ~WorkingDirectory() {
    if (saved_) [[maybe_unused]] int rc = ::chdir(saved_);
    std::free(saved_);
  }

 private:
  char* saved_;
};

TEST(Watcher, RelativePathIsJoinedToTheWorkingDirectoryAsGiven) {
  TempDir base;
  make_folder(base.path() + "/root");
  make_folder(base.path() + "/here");
  Recorder recorder;
  auto watcher = Watcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  {
    WorkingDirectory cwd(base.path());
    ASSERT_TRUE((*watcher)->watch("./root").ok());
  }
  {
    WorkingDirectory cwd(base.path() + "/here");
    ASSERT_TRUE((*watcher)->watch("").ok());
  }
  make_file(base.path() + "/root/f");
  make_file(base.path() + "/here/g");
  ASSERT_TRUE(recorder.wait_for([](const auto& items) { return items.size() >= 2; }));
  std::set<std::string> paths;
  for (const Item& item : recorder.items()) paths.insert(item.value().paths.at(0));
  EXPECT_EQ(paths, (std::set<std::string>{base.path() + "/./root/f", base.path() + "/here/g"}));
}

// What watch() answered on root, then how many watches were left.
std::string watch_and_count(const std::string& root) {
  auto watcher = Watcher::create([](Item) {});
  if (!watcher.ok()) return watcher.error().message;
  const auto result = (*watcher)->watch(root);
  return (result.ok() ? "watched" : result.error().message) + "\nwatches " +
         std::to_string(inotify_watch_count());
}

// Root reads every folder whatever its mode, so as root the attempt is made by a
// child process that has become nobody.
TEST(Watcher, FailedWatchLeavesNothingBehind) {
  TempDir base;
  const std::string root = base.path() + "/root";
  for (const char* folder : {"", "/a", "/a/b", "/a/locked"}) make_folder(root + folder);
  ok(::chmod(base.path().c_str(), 0755), "chmod");
  ok(::chmod((root + "/a/locked").c_str(), 0), "chmod");
  const std::string want = root + "/a/locked: Permission denied (os error 13)\nwatches 0";
  if (::geteuid() != 0) {
    EXPECT_EQ(watch_and_count(root), want);
    return;
  }

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string report = "cannot become nobody";
    if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
      // A change of user makes /proc/self root's; this keeps it readable.
      ::prctl(PR_SET_DUMPABLE, 1);
      report = watch_and_count(root);
    }
    [[maybe_unused]] ssize_t n = ::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  pollfd wait{out[0], POLLIN, 0};
  char chunk[512];
  while (::poll(&wait, 1, 10000) > 0) {
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    report.append(chunk, size_t(n));
  }
  ::close(out[0]);
  ::kill(child, SIGKILL);  // only matters if it hung; it is our own child
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(report, want);
}

TEST(Watcher, ReleaseIsPromptAndRemovesEveryWatch) {
  TempDir base;
  for (const char* folder : {"/r", "/r/a", "/r/a/b", "/r/c"}) make_folder(base.path() + folder);
  Recorder recorder;
  auto watcher = Watcher::create(recorder.handler());
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->watch(base.path() + "/r").ok());
  EXPECT_EQ(inotify_watch_count(), 4);
  const auto start = std::chrono::steady_clock::now();
  watcher.value().reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(inotify_watch_count(), -1);  // no instance left, so no watch either
}

// The handler runs on the reader thread; calling watch() from it must not wait
// for that same thread.
TEST(Watcher, WatchFromInsideTheHandler) {
  TempDir base;
  make_folder(base.path() + "/r");
  make_folder(base.path() + "/other");
  Recorder recorder;
  Watcher* self = nullptr;  // set before watch(), so before any event
  auto watcher = Watcher::create([&](Item item) {
    const bool first = item.ok() && item.value().paths.at(0) == base.path() + "/r/go";
    if (first && !self->watch(base.path() + "/other").ok()) ADD_FAILURE() << "nested watch failed";
    recorder.push(std::move(item));
  });
  ASSERT_TRUE(watcher.ok());
  self = watcher.value().get();
  ASSERT_TRUE((*watcher)->watch(base.path() + "/r").ok());
  make_file(base.path() + "/r/go");
  ASSERT_TRUE(recorder.wait_for([](const auto& items) { return !items.empty(); }));
  make_file(base.path() + "/other/seen");
  EXPECT_TRUE(recorder.wait_for([](const auto& items) { return items.size() >= 2; }));
}

// A handler that stalls lets the kernel queue fill; the overflow must come out
// as an Other event once it resumes.
TEST(Watcher, QueueOverflowIsOther) {
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "queue limit " << limit;
  TempDir base;
  Recorder recorder;
  Gate gate;
  auto watcher = Watcher::create([&](Item item) {
    gate.pass();
    // Only the overflow is kept: waiting on 16,000 recorded items would be slow.
    if (item.ok() && item.value().kind == Kind::Other) recorder.push(std::move(item));
  });
  ASSERT_TRUE(watcher.ok());
  Gate::Opener opener(gate);
  ASSERT_TRUE((*watcher)->watch(base.path()).ok());
  make_file(base.path() + "/first");
  ASSERT_TRUE(gate.wait_for_arrival());
  for (int i = 0; i < limit + 64; ++i) make_file(base.path() + "/f" + std::to_string(i));
  gate.open();
  EXPECT_TRUE(recorder.wait_for([](const auto& items) { return !items.empty(); }, 10s));
}

// The race of mkdir_p_then_file made certain: everything below "a" exists before
// a's watch does, so only the watcher's own scan can report it.
TEST(Watcher, CreatedFolderIsScannedForWhatTheKernelMissed) {
  TempDir base;
  Recorder recorder;
  Gate gate;
  auto watcher = Watcher::create([&](Item item) {
    gate.pass();
    recorder.push(std::move(item));
  });
  ASSERT_TRUE(watcher.ok());
  Gate::Opener opener(gate);
  ASSERT_TRUE((*watcher)->watch(base.path()).ok());
  make_file(base.path() + "/go");
  ASSERT_TRUE(gate.wait_for_arrival());
  for (const char* folder : {"/a", "/a/b", "/a/b/c"}) make_folder(base.path() + folder);
  make_file(base.path() + "/a/b/c/f");
  gate.open();
  ASSERT_TRUE(recorder.wait_for([](const auto& items) { return items.size() >= 5; }));
  make_file(base.path() + "/a/b/c/later");  // and c is watched
  ASSERT_TRUE(recorder.wait_for([](const auto& items) { return items.size() >= 6; }));
  std::vector<std::string> got;
  for (const Item& item : recorder.items()) got.push_back(describe(item, base.path()));
  EXPECT_EQ(got, (std::vector<std::string>{"create-file go", "create-folder a", "create-folder a/b",
                                           "create-folder a/b/c", "create-file a/b/c/f",
                                           "create-file a/b/c/later"}));
}

}  // namespace
}  // namespace norvane::watch
