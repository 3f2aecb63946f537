// Writing files the way the program's settings need it: into the file that is there, keeping
// its mode, owner and links, and never writing a read-only file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "host/posix/gbk_convert.h"
#include "host/posix/posix_files.h"

namespace quarvel::posix {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quarvel-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // Other users may pass through, for the cases run as another user.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, ignored);
    fs::remove_all(folder, ignored);
  }
  std::string Native(const std::string& name) const { return (folder / name).string(); }
  Text Path(const std::string& name) const { return FromNativePath(Native(name)); }
  void Put(const std::string& name, const std::string& bytes, mode_t mode) {
    std::ofstream(Native(name), std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(Native(name).c_str(), mode), 0);
  }
  std::string Get(const std::string& name) const { return ReadFileBytes(Path(name)).value_or("<none>"); }
  struct stat Stat(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::lstat(Native(name).c_str(), &st), 0) << name;
    return st;
  }
  // Nothing but the named files is left in the folder: no temporary file stayed behind.
  void ExpectOnly(std::set<std::string> names) const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, names);
  }
  // Runs the step as another user (a child process) and gives its result.
  bool AsUser(uid_t uid, const std::function<bool()>& step) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
      ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become user " << uid;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  bool root() const { return ::geteuid() == 0; }
  // Runs the step in a child process that may take at most five seconds: a step that hangs
  // fails instead of holding up the tests.
  bool WithinFiveSeconds(const std::function<bool()>& step) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(5);
      ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the step hung";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  fs::path folder;
};

TEST_F(FilesTest, ANewFileTakesTheUsualModeAndAnExistingOneKeepsItsOwn) {
  const mode_t old = ::umask(022);
  EXPECT_TRUE(WriteFileBytes(Path("new.ini"), "a=1\r\n"));
  ::umask(old);
  EXPECT_EQ(Get("new.ini"), "a=1\r\n");
  EXPECT_EQ(Stat("new.ini").st_mode & 07777, 0644u);

  for (const mode_t mode : {0600, 0640, 0664, 0606}) {
    SCOPED_TRACE(mode);
    Put("kept.ini", "old", mode);
    EXPECT_TRUE(WriteFileBytes(Path("kept.ini"), "新的"_gbk));
    EXPECT_EQ(Get("kept.ini"), "新的"_gbk);
    EXPECT_EQ(Stat("kept.ini").st_mode & 07777, mode);
  }
  ExpectOnly({"new.ini", "kept.ini"});
}

TEST_F(FilesTest, AReadOnlyFileIsNotWrittenEvenByRoot) {
  for (const mode_t mode : {0444, 0400, 0000, 0555}) {
    SCOPED_TRACE(mode);
    Put("config.ini", "[system]\r\nTrans=0\r\n", mode);
    EXPECT_FALSE(WriteFileBytes(Path("config.ini"), "[system]\r\nTrans=60\r\n"));
    EXPECT_EQ(Get("config.ini"), "[system]\r\nTrans=0\r\n");
    EXPECT_EQ(Stat("config.ini").st_mode & 07777, mode);
  }
  ExpectOnly({"config.ini"});
}

TEST_F(FilesTest, LinksAreWrittenThroughToTheirTarget) {
  fs::create_directory(folder / "real");
  Put("real/config.ini", "old", 0640);
  fs::create_symlink("real/config.ini", folder / "relative.ini");
  fs::create_symlink(Native("relative.ini"), folder / "chain.ini");
  fs::create_symlink("real/missing.ini", folder / "dangling.ini");

  EXPECT_TRUE(WriteFileBytes(Path("relative.ini"), "one"));
  EXPECT_EQ(Get("real/config.ini"), "one");
  EXPECT_TRUE(WriteFileBytes(Path("chain.ini"), "two"));
  EXPECT_EQ(Get("real/config.ini"), "two");
  EXPECT_TRUE(S_ISLNK(Stat("relative.ini").st_mode));
  EXPECT_TRUE(S_ISLNK(Stat("chain.ini").st_mode));
  EXPECT_EQ(Stat("real/config.ini").st_mode & 07777, 0640u);

  // A link to a file that is not there yet creates the file where it points.
  EXPECT_TRUE(WriteFileBytes(Path("dangling.ini"), "three"));
  EXPECT_TRUE(S_ISLNK(Stat("dangling.ini").st_mode));
  EXPECT_EQ(Get("real/missing.ini"), "three");

  // A link to a read-only file does not make it writable.
  ::chmod(Native("real/config.ini").c_str(), 0444);
  EXPECT_FALSE(WriteFileBytes(Path("relative.ini"), "four"));
  EXPECT_EQ(Get("real/config.ini"), "two");

  // Every name of a file with several names sees the new bytes.
  ::chmod(Native("real/config.ini").c_str(), 0644);
  fs::create_hard_link(folder / "real/config.ini", folder / "second-name.ini");
  EXPECT_TRUE(WriteFileBytes(Path("second-name.ini"), "five"));
  EXPECT_EQ(Get("real/config.ini"), "five");
  ExpectOnly({"real", "relative.ini", "chain.ini", "dangling.ini", "second-name.ini"});
}

TEST_F(FilesTest, AFolderAFileOrAnOwnerTheUserMayNotChange) {
  if (!root()) GTEST_SKIP() << "needs root to act as two users";
  // Another user's file keeps its owner when root writes it.
  Put("theirs.ini", "old", 0600);
  ASSERT_EQ(::chown(Native("theirs.ini").c_str(), kNobody, kNobody), 0);
  EXPECT_TRUE(WriteFileBytes(Path("theirs.ini"), "by root"));
  EXPECT_EQ(Get("theirs.ini"), "by root");
  EXPECT_EQ(Stat("theirs.ini").st_uid, kNobody);
  EXPECT_EQ(Stat("theirs.ini").st_mode & 07777, 0600u);

  // The user owns the file but may not write the folder (root's): the file is still written.
  EXPECT_TRUE(AsUser(kNobody, [&] { return WriteFileBytes(Path("theirs.ini"), "by the user"); }));
  EXPECT_EQ(Get("theirs.ini"), "by the user");
  EXPECT_EQ(Stat("theirs.ini").st_uid, kNobody);
  // ...but no new file can be made there.
  EXPECT_FALSE(AsUser(kNobody, [&] { return WriteFileBytes(Path("new.ini"), "x"); }));

  // Root's file that the user may read but not write is not replaced, though the user could
  // write the folder.
  Put("root.ini", "root's", 0644);
  ::chmod(folder.c_str(), 0777);
  EXPECT_FALSE(AsUser(kNobody, [&] { return WriteFileBytes(Path("root.ini"), "replaced"); }));
  EXPECT_EQ(Get("root.ini"), "root's");
  EXPECT_EQ(Stat("root.ini").st_uid, 0u);
  ExpectOnly({"theirs.ini", "root.ini"});
}

TEST_F(FilesTest, WritersAtTheSameTimeNeverShareATemporaryFile) {
  Put("config.ini", "start", 0644);
  const std::string a(20000, 'a'), b(30000, 'b');
  std::atomic<int> failures{0};
  const auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 200; ++i)
      if (!WriteFileBytes(Path("config.ini"), bytes)) ++failures;
  };
  // A second process writes too.
  const pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < 200; ++i)
      if (!WriteFileBytes(Path("config.ini"), a)) ::_exit(1);
    ::_exit(0);
  }
  std::thread one(writer, a), two(writer, b);
  one.join();
  two.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, 0);
  const std::string last = Get("config.ini");
  EXPECT_TRUE(last == a || last == b) << last.size();
  ExpectOnly({"config.ini"});
}

TEST_F(FilesTest, NoFileIsWrittenOverAFolder) {
  fs::create_directory(folder / "config.ini");
  EXPECT_FALSE(WriteFileBytes(Path("config.ini"), "x"));
  EXPECT_TRUE(fs::is_directory(folder / "config.ini"));
}

TEST_F(FilesTest, NothingButARegularFileIsReadOrWrittenAndNothingWaitsForAWriter) {
  ASSERT_EQ(::mkfifo(Native("fifo").c_str(), 0600), 0);
  fs::create_symlink(Native("fifo"), folder / "to-fifo.ini");
  fs::create_symlink("/dev/zero", folder / "to-zero.ini");  // endless: read whole, it never ends
  fs::create_directory(folder / "folder.ini");
  for (const char* name : {"fifo", "to-fifo.ini", "to-zero.ini", "folder.ini"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(WithinFiveSeconds([&] { return !ReadFileBytes(Path(name)); }));
    EXPECT_TRUE(WithinFiveSeconds([&] { return !WriteFileBytes(Path(name), "[system]\r\n"); }));
  }
  EXPECT_TRUE(S_ISFIFO(Stat("fifo").st_mode));
  // A regular file is still read whole, through a link too.
  Put("real.ini", std::string(100000, 'x'), 0644);
  fs::create_symlink("real.ini", folder / "to-real.ini");
  EXPECT_EQ(Get("to-real.ini"), std::string(100000, 'x'));
}

TEST_F(FilesTest, AnotherUsersLinkIsNotWrittenThrough) {
  if (!root()) GTEST_SKIP() << "needs root to act as two users";
  // Another user plants links to this user's files among the program's files.
  Put("victim", "the user's own", 0600);
  fs::create_symlink(Native("victim"), folder / "planted.htm");
  fs::create_symlink("victim", folder / "own.htm");
  fs::create_symlink("planted.htm", folder / "chain.htm");  // the user's link to the planted one
  ASSERT_EQ(::lchown(Native("planted.htm").c_str(), kNobody, kNobody), 0);
  fs::create_symlink(Native("missing"), folder / "planted-new.htm");
  ASSERT_EQ(::lchown(Native("planted-new.htm").c_str(), kNobody, kNobody), 0);

  EXPECT_FALSE(WriteFileBytes(Path("planted.htm"), "page"));
  EXPECT_FALSE(WriteFileBytes(Path("chain.htm"), "page"));
  EXPECT_FALSE(WriteFileBytes(Path("planted-new.htm"), "page"));
  EXPECT_EQ(Get("victim"), "the user's own");
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_TRUE(S_ISLNK(Stat("planted.htm").st_mode));
  // The user's own link (root's here) is written through.
  EXPECT_TRUE(WriteFileBytes(Path("own.htm"), "page"));
  EXPECT_EQ(Get("victim"), "page");
  // To that user, a link of root's is as good as one of his own, and one of his own too.
  ASSERT_EQ(::chown(Native("victim").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_TRUE(AsUser(kNobody, [&] { return WriteFileBytes(Path("own.htm"), "by root's link"); }));
  EXPECT_TRUE(AsUser(kNobody, [&] { return WriteFileBytes(Path("planted.htm"), "by his own"); }));
  EXPECT_EQ(Get("victim"), "by his own");
}

TEST_F(FilesTest, OnlyWhatNoOtherUserMayChangeIsTheUsers) {
  if (!root()) GTEST_SKIP() << "needs root to act as two users";
  constexpr gid_t kRootGroup = 0, kStaff = 50, kNoGroup = 65534;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool forRoot;    // no other user than root may change it
    bool forNobody;  // no other user than nobody (or root) may change it
  };
  const Case cases[] = {
      {"root's, private", 0, kRootGroup, 0755, true, true},
      {"root's, only root's own group may write", 0, kRootGroup, 0775, true, false},
      {"root's, a shared group may write", 0, kStaff, 0775, false, false},
      {"root's, a shared group may only read", 0, kStaff, 0755, true, true},
      {"anybody may write", 0, kRootGroup, 0757, false, false},
      {"sticky, anybody may write (/tmp)", 0, kRootGroup, 01777, false, false},
      {"nobody's", kNobody, kNoGroup, 0700, false, true},
      {"nobody's, his group (not a private one) may write", kNobody, kNoGroup, 0770, false, false},
      {"nobody's, anybody may write", kNobody, kNoGroup, 0777, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"folder", "file"}) {
      const std::string path = Native(name);
      if (std::string(name) == "folder")
        fs::create_directory(path);
      else
        Put(name, "", 0600);
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      EXPECT_EQ(OnlyUserMayChange(path), c.forRoot) << name;
      EXPECT_EQ(AsUser(kNobody, [&] { return OnlyUserMayChange(path); }), c.forNobody) << name;
      fs::remove(path);
    }
  }
  EXPECT_FALSE(OnlyUserMayChange(std::string("/tmp")));
  EXPECT_FALSE(OnlyUserMayChange(Native("missing")));
  // A link is judged by what it leads to.
  fs::create_symlink("/tmp", folder / "link");
  EXPECT_FALSE(OnlyUserMayChange(Native("link")));
  EXPECT_TRUE(IsPrivateGroup(kRootGroup));
  EXPECT_FALSE(IsPrivateGroup(kStaff));
  EXPECT_FALSE(AsUser(kNobody, [] { return IsPrivateGroup(kNoGroup); }));
}

}  // namespace
}  // namespace quarvel::posix
