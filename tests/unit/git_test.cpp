// Git access, run against real temporary repositories (and a stand-in git for process rules).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "drivers/git.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes an executable shell script, e.g. a stand-in for git.
void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A repository built with the git tool through the shell; the code under test never builds it.
struct Repo {
  TempDir dir;
  Repo() { git("init -q"); }

  void git(const std::string& args) const {
    std::string command = "cd '" + dir.path +
                          "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null "
                          "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main " +
                          args + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  void write(const std::string& path, std::string_view bytes) const {
    write_file(dir.path + "/" + path, bytes);
  }
  void remove(const std::string& path) const { fs::remove(dir.path + "/" + path); }
  // Commits everything in the working tree and tags the commit.
  void commit(const std::string& tag) const {
    git("add -A");
    git("commit -q --allow-empty -m " + tag);
    git("tag " + tag);
  }
};

// Sets an environment variable for the length of one test.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> saved;
  ScopedEnv(std::string variable, const std::string& value) : name(std::move(variable)) {
    if (const char* old = std::getenv(name.c_str())) saved = old;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved) {
      setenv(name.c_str(), saved->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

std::string describe(const std::vector<FileChange>& changes) {
  std::string text;
  for (const FileChange& change : changes) {
    const char* letter = change.status == FileStatus::Added      ? "A"
                         : change.status == FileStatus::Deleted ? "D"
                                                                : "M";
    text += std::string(letter) + " " + change.path + "|";
  }
  return text;
}

size_t open_descriptor_count() {
  auto entries = fs::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// The records of `git diff --name-status -z`. Paths are NUL-terminated, so unlike the
// tab-separated form there is no line end to strip: a "\r" is part of the name.
TEST(ParseNameStatusZ, RecordRules) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string output;
    std::string expected;
  };
  const Case cases[] = {
      {"modified", "M\0src/app.py\0"s, "M src/app.py|"},
      {"all three letters in order", "D\0b\0A\0a\0M\0c\0"s, "D b|A a|M c|"},
      {"type change skipped", "T\0x.py\0M\0y.py\0"s, "M y.py|"},
      {"unmerged and unknown skipped", "U\0u\0X\0x\0A\0z\0"s, "A z|"},
      {"rename consumes both paths", "R100\0old.py\0new.py\0A\0z.py\0"s, "A z.py|"},
      {"copy consumes both paths", "C075\0a\0b\0D\0c\0"s, "D c|"},
      {"carriage return belongs to the name", "M\0a\r\0"s, "M a\r|"},
      {"tab and newline belong to the name", "A\0a\tb\nc\0"s, "A a\tb\nc|"},
      {"last record without terminator", "A\0last.py"s, "A last.py|"},
      {"status without path", "M\0"s, ""},
      {"empty status skipped", "\0M\0x\0"s, "M x|"},
      {"empty output", ""s, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_name_status_z(c.output)), c.expected) << c.name;
  }
}

TEST(ChangedFiles, StatusesInGitOrder) {
  Repo repo;
  repo.write("src/app.py", "def f():\n    return 1\n");
  repo.write("gone.py", "x = 1\n");
  repo.write("same.py", "y = 2\n");
  repo.write("link.py", "z = 3\n");
  repo.write("old_name.py", "def moved():\n    pass\n");
  repo.commit("base");
  repo.write("src/app.py", "def f():\n    return 2\n");
  repo.remove("gone.py");
  repo.write("new.py", "n = 0\n");
  repo.remove("link.py");
  fs::create_symlink("same.py", repo.dir.path + "/link.py");  // a type change, left out
  repo.remove("old_name.py");
  repo.write("new_name.py", "def moved():\n    pass\n");
  repo.commit("head");

  Result<std::vector<FileChange>> changes = changed_files(repo.dir.path, "base", "head");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(describe(*changes), "D gone.py|A new.py|A new_name.py|D old_name.py|M src/app.py|");

  Result<std::vector<FileChange>> none = changed_files(repo.dir.path, "head", "head");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

// Regression: git prints names with non-ASCII bytes, tabs, newlines, quotes or backslashes
// quoted and escaped, so taking the last tab-separated field gave a name `git show` could not
// find and the file silently dropped out of the comparison.
TEST(GitPaths, RegressionQuotedNamesWereDropped) {
  const std::string names[] = {
      "\xC3\xA9t\xC3\xA9.py", "a b.py",           "tab\tname.py",  "quote\"d.py",
      "new\nline.py",         "back\\slash.py",   "trailing\r",    "caf\xE9-latin1.py",
      "dir with space/x.py",  "-starts-dash.py",  "HEAD:colon.py",
  };
  Repo repo;
  repo.write("keep.py", "k = 1\n");
  repo.commit("base");
  for (const std::string& name : names) repo.write(name, "content of " + name);
  repo.commit("head");

  Result<std::vector<FileChange>> changes = changed_files(repo.dir.path, "base", "head");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(changes->size(), std::size(names));
  for (const std::string& name : names) {
    bool listed = false;
    for (const FileChange& change : *changes) {
      listed = listed || (change.path == name && change.status == FileStatus::Added);
    }
    EXPECT_TRUE(listed) << name;
    Result<std::string> content = file_at_ref(repo.dir.path, "head", name);
    ASSERT_TRUE(content) << name << ": " << content.error();
    EXPECT_EQ(*content, "content of " + name);
  }
}

TEST(FileAtRef, ContentIsByteExact) {
  using namespace std::string_literals;
  std::string binary = "\0\x01\xFF\xFEPNG\r\n\x1A\n\0\0tail"s;
  std::string large;
  for (size_t i = 0; large.size() < 5 * 1024 * 1024; ++i) {
    large += "line " + std::to_string(i) + "\n";
  }
  Repo repo;
  repo.write("data.bin", binary);
  repo.write("large.txt", large);
  repo.commit("base");

  Result<std::string> read_binary = file_at_ref(repo.dir.path, "base", "data.bin");
  ASSERT_TRUE(read_binary) << read_binary.error();
  EXPECT_EQ(*read_binary, binary);
  Result<std::string> read_large = file_at_ref(repo.dir.path, "base", "large.txt");
  ASSERT_TRUE(read_large) << read_large.error();
  EXPECT_TRUE(*read_large == large) << "got " << read_large->size() << " bytes";
}

TEST(FileAtRef, PathAbsentAtRevision) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");
  repo.write("b.py", "b = 1\n");
  repo.commit("head");

  Result<std::string> missing = file_at_ref(repo.dir.path, "base", "b.py");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "file not found at base:b.py");
  Result<std::string> present = file_at_ref(repo.dir.path, "head", "b.py");
  ASSERT_TRUE(present) << present.error();
  EXPECT_EQ(*present, "b = 1\n");
}

TEST(GitErrors, UnknownRefCarriesGitsMessage) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");

  for (auto [base, head] : {std::pair{"nope", "base"}, std::pair{"base", "nope"}}) {
    Result<std::vector<FileChange>> changes = changed_files(repo.dir.path, base, head);
    ASSERT_FALSE(changes);
    // git's standard error, untrimmed.
    EXPECT_EQ(changes.error(), "git diff failed: fatal: bad revision 'nope'\n");
  }
}

TEST(GitErrors, NotARepository) {
  TempDir plain;
  Result<std::vector<FileChange>> changes = changed_files(plain.path, "HEAD~1", "HEAD");
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().rfind("git diff failed: ", 0), 0u) << changes.error();
  EXPECT_NE(changes.error().find("Not a git repository"), std::string::npos) << changes.error();
  Result<std::string> content = file_at_ref(plain.path, "HEAD", "a.py");
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(), "file not found at HEAD:a.py");
}

TEST(GitErrors, GitCannotBeStarted) {
  TempDir dir;
  write_file(dir.path + "/file", "x");
  struct Case {
    const char* name;
    std::string repo;
    std::string expected;
  };
  const Case cases[] = {
      {"missing directory", dir.path + "/missing", "failed to run git: No such file or directory"},
      {"regular file", dir.path + "/file", "failed to run git: Not a directory"},
      {"empty path", "", "failed to run git: No such file or directory"},
  };
  for (const Case& c : cases) {
    Result<std::vector<FileChange>> changes = changed_files(c.repo, "a", "b");
    ASSERT_FALSE(changes) << c.name;
    EXPECT_EQ(changes.error(), c.expected) << c.name;
    Result<std::string> content = file_at_ref(c.repo, "a", "b");
    ASSERT_FALSE(content) << c.name;
    EXPECT_EQ(content.error(), c.expected) << c.name;
  }

  ScopedEnv path("PATH", dir.path);  // no git anywhere on it
  Result<std::vector<FileChange>> changes = changed_files(dir.path, "a", "b");
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error(), "failed to run git: No such file or directory");
}

// Regression: refs went to git as bare arguments, so a ref beginning with "-" was read as an
// option ("--output=FILE" made git write a file). Shell metacharacters must stay plain text.
TEST(GitRefs, RegressionRefsReadAsOptions) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");
  TempDir markers;
  const std::string m = markers.path;
  const std::string refs[] = {
      "--output=" + m + "/out",
      "--output=" + m + "/out:a.py",
      "-o" + m + "/o",
      "--",
      "HEAD; touch " + m + "/semicolon",
      "$(touch " + m + "/subst)",
      "`touch " + m + "/backtick`",
      "HEAD | touch " + m + "/pipe",
      "HEAD HEAD",
  };
  for (const std::string& ref : refs) {
    Result<std::vector<FileChange>> as_base = changed_files(repo.dir.path, ref, "HEAD");
    ASSERT_FALSE(as_base) << ref;
    EXPECT_EQ(as_base.error().rfind("git diff failed: ", 0), 0u) << ref << ": " << as_base.error();
    Result<std::vector<FileChange>> as_head = changed_files(repo.dir.path, "HEAD", ref);
    ASSERT_FALSE(as_head) << ref;
    EXPECT_EQ(as_head.error().rfind("git diff failed: ", 0), 0u) << ref << ": " << as_head.error();
    Result<std::string> shown = file_at_ref(repo.dir.path, ref, "a.py");
    ASSERT_FALSE(shown) << ref;
    EXPECT_EQ(shown.error(), "file not found at " + ref + ":a.py");
  }
  EXPECT_TRUE(fs::is_empty(m)) << "a ref made something write into " << m;
  EXPECT_FALSE(fs::exists(m + "/out:a.py"));
}

// Regression: a ref that is no revision but names a file in the working tree was read as a
// path, so git compared that file against the working tree (or showed a commit) and succeeded
// with the wrong content.
TEST(GitRefs, RegressionRefNamingAWorkingTreeFileReadAsPath) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.write("notaref.py", "n = 1\n");
  repo.write("gone:a.py", "g = 1\n");
  repo.commit("base");
  repo.write("notaref.py", "n = 2\n");  // uncommitted

  Result<std::vector<FileChange>> changes = changed_files(repo.dir.path, "base", "notaref.py");
  ASSERT_FALSE(changes) << describe(*changes);
  EXPECT_EQ(changes.error(), "git diff failed: fatal: bad revision 'notaref.py'\n");
  Result<std::string> content = file_at_ref(repo.dir.path, "gone", "a.py");
  ASSERT_FALSE(content) << *content;
  EXPECT_EQ(content.error(), "file not found at gone:a.py");
}

// Regression: a NUL byte ended every argument and the working directory for the system, so
// "base\0junk" ran as "base" and a repository path cut at the NUL pointed somewhere else; the
// call succeeded with changes nobody asked for.
TEST(GitRefs, RegressionNulByteCutArgumentsShort) {
  using namespace std::string_literals;
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");
  repo.write("a.py", "a = 2\n");
  repo.commit("head");
  struct Case {
    const char* name;
    std::string repo, base, head;
  };
  const Case cases[] = {
      {"base ref", repo.dir.path, "base\0--output=x"s, "head"},
      {"head ref", repo.dir.path, "base", "head\0junk"s},
      {"repository path", repo.dir.path + "\0/elsewhere"s, "base", "head"},
  };
  for (const Case& c : cases) {
    Result<std::vector<FileChange>> changes = changed_files(c.repo, c.base, c.head);
    ASSERT_FALSE(changes) << c.name << ": " << describe(*changes);
    EXPECT_EQ(changes.error(), "failed to run git: Invalid argument") << c.name;
  }
  Result<std::string> content = file_at_ref(repo.dir.path, "head\0x"s, "a.py");
  ASSERT_FALSE(content) << *content;
  EXPECT_EQ(content.error(), "failed to run git: Invalid argument");
}

TEST(GitRepos, BareRepository) {
  Repo work;
  work.write("a.py", "a = 1\n");
  work.commit("base");
  work.write("a.py", "a = 2\n");
  work.commit("head");
  TempDir bare;
  work.git("clone -q --bare . '" + bare.path + "/r.git'");
  std::string repo = bare.path + "/r.git";

  Result<std::vector<FileChange>> changes = changed_files(repo, "base", "head");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(describe(*changes), "M a.py|");
  Result<std::string> content = file_at_ref(repo, "base", "a.py");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, "a = 1\n");
}

// Paths are relative to the top directory even when the repository path is a subdirectory and
// the user's configuration asks diff for paths relative to it; `git show REF:PATH` reads them
// from the top, so both must agree.
TEST(GitRepos, SubdirectoryGivesTopRelativePaths) {
  Repo repo;
  repo.write("pkg/a.py", "a = 1\n");
  repo.write("b.py", "b = 1\n");
  repo.commit("base");
  repo.write("pkg/a.py", "a = 2\n");
  repo.write("b.py", "b = 2\n");
  repo.commit("head");
  ScopedEnv count("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "diff.relative");
  ScopedEnv value("GIT_CONFIG_VALUE_0", "true");

  std::string subdirectory = repo.dir.path + "/pkg";
  Result<std::vector<FileChange>> changes = changed_files(subdirectory, "base", "head");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(describe(*changes), "M b.py|M pkg/a.py|");
  Result<std::string> content = file_at_ref(subdirectory, "base", "pkg/a.py");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, "a = 1\n");
}

// A stand-in git on PATH shows the process rules without depending on what git prints.
TEST(GitProcess, ExitStatusAndStandardError) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> expected_error;  // none: success
  };
  const Case cases[] = {
      {"exit 0", "printf 'M\\000a.py\\000'; echo warning >&2; exit 0\n", std::nullopt},
      {"exit 1, stderr untrimmed", "printf 'M\\000a.py\\000'; printf ' oops \\n\\n' >&2; exit 1\n",
       "git diff failed:  oops \n\n"},
      {"invalid UTF-8 replaced", "printf 'bad \\377\\n' >&2; exit 2\n",
       "git diff failed: bad \xEF\xBF\xBD\n"},
      {"killed by a signal", "printf 'M\\000a.py\\000'; kill -9 $$\n", "git diff failed: "},
  };
  for (const Case& c : cases) {
    TempDir bin;
    write_script(bin.path + "/git", c.script);
    ScopedEnv path("PATH", bin.path);
    Result<std::vector<FileChange>> changes = changed_files(bin.path, "base", "head");
    if (c.expected_error) {
      ASSERT_FALSE(changes) << c.name;
      EXPECT_EQ(changes.error(), *c.expected_error) << c.name;
    } else {
      ASSERT_TRUE(changes) << c.name << ": " << changes.error();
      EXPECT_EQ(describe(*changes), "M a.py|") << c.name;
    }
  }
}

// git fills its stderr pipe before writing a large stdout: reading one stream to its end
// before the other would block both processes forever.
TEST(GitProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  TempDir bin;
  write_script(bin.path + "/git",
               "/usr/bin/head -c 1000000 /dev/zero | /usr/bin/tr '\\000' e >&2\n"
               "/usr/bin/head -c 5000000 /dev/zero | /usr/bin/tr '\\000' o\n"
               "/usr/bin/head -c 1000000 /dev/zero | /usr/bin/tr '\\000' e >&2\n");
  ScopedEnv path("PATH", bin.path);
  Result<std::string> content = file_at_ref(bin.path, "base", "a.py");
  ASSERT_TRUE(content) << content.error().substr(0, 200);
  EXPECT_EQ(content->size(), 5000000u);
  EXPECT_EQ(content->find_first_not_of('o'), std::string::npos);
}

// Regression: searching PATH from inside the repository let an empty PATH entry (the current
// directory) run an executable named "git" that the inspected repository contains.
TEST(GitProcess, RegressionRepositoryGitRunThroughEmptyPathEntry) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");
  TempDir markers;
  write_script(repo.dir.path + "/git", "touch '" + markers.path + "/ran'\n");
  const char* old_path = std::getenv("PATH");
  ScopedEnv path("PATH", std::string(":") + (old_path ? old_path : "/usr/bin"));

  Result<std::vector<FileChange>> changes = changed_files(repo.dir.path, "base", "base");
  ASSERT_TRUE(changes) << changes.error();
  Result<std::string> content = file_at_ref(repo.dir.path, "base", "a.py");
  ASSERT_TRUE(content) << content.error();
  EXPECT_EQ(*content, "a = 1\n");
  EXPECT_TRUE(fs::is_empty(markers.path)) << "the repository's own git was run";
}

// The batch reader must answer every request exactly as file_at_ref does, whatever the name:
// odd file names, binary and large blobs, missing paths, directories, bad refs, and refs that
// look like options.
TEST(BlobReader, SameAnswersAsFileAtRef) {
  using namespace std::string_literals;
  Repo repo;
  std::string large(3 * 1024 * 1024 + 7, 'x');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.py", "a = 1\n"},           {"empty.py", ""},
      {"data.bin", "\0\n\xFF\r\n\0"s}, {"large.txt", large},
      {"new\nline.py", "nl"},        {"trailing\r", "cr"},
      {"a b.py", "space"},           {"HEAD:colon.py", "colon"},
      {"dir/x.py", "x"},             {"-dash.py", "dash"},
      {"no-newline.py", "end"},
  };
  for (const auto& [name, bytes] : files) repo.write(name, bytes);
  repo.commit("base");
  repo.git("update-ref refs/tags/-tagged base");

  std::vector<std::pair<std::string, std::string>> requests;
  for (const auto& [name, bytes] : files) requests.push_back({"base", name});
  for (const std::string& path : {"missing.py"s, "dir"s, "dir/"s, "trailing"s, ""s}) {
    requests.push_back({"base", path});
  }
  for (const std::string& ref : {"nope"s, "-tagged"s, "--"s, "base\nbase"s, "base\0x"s, "HEAD"s}) {
    requests.push_back({ref, "a.py"});
  }
  BlobReader reader(repo.dir.path);
  for (int round = 0; round < 2; ++round) {
    for (const auto& [ref, path] : requests) {
      Result<std::string> expected = file_at_ref(repo.dir.path, ref, path);
      Result<std::string> got = reader.read(ref, path);
      ASSERT_EQ(bool(expected), bool(got)) << ref << ":" << path;
      if (expected) {
        EXPECT_TRUE(*expected == *got) << ref << ":" << path;
      } else {
        EXPECT_EQ(expected.error(), got.error()) << ref << ":" << path;
      }
    }
  }
  // The same requests sent ahead of their replies, four times over so that the window refills.
  std::vector<BlobRequest> batch;
  for (int round = 0; round < 4; ++round) {
    for (const auto& [ref, path] : requests) batch.push_back({ref, path});
  }
  std::vector<Result<std::string>> answers = BlobReader(repo.dir.path).read_many(batch);
  ASSERT_EQ(answers.size(), batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    Result<std::string> expected = file_at_ref(repo.dir.path, batch[i].ref, batch[i].path);
    ASSERT_EQ(bool(expected), bool(answers[i])) << batch[i].ref << ":" << batch[i].path;
    if (expected) {
      EXPECT_TRUE(*expected == *answers[i]) << batch[i].ref << ":" << batch[i].path;
    } else {
      EXPECT_EQ(expected.error(), answers[i].error()) << batch[i].ref << ":" << batch[i].path;
    }
  }
  // Many small requests: a window sized in bytes alone once filled the socket with sends while
  // git waited for its replies to be read.
  std::vector<BlobRequest> many(5000, BlobRequest{"base", "a.py"});
  for (const Result<std::string>& answer : BlobReader(repo.dir.path).read_many(many)) {
    ASSERT_TRUE(answer && *answer == "a = 1\n");
  }
  BlobReader outside(repo.dir.path + "/missing");
  Result<std::string> not_a_directory = outside.read("base", "a.py");
  EXPECT_EQ(bool(not_a_directory), bool(file_at_ref(repo.dir.path + "/missing", "base", "a.py")));
}

TEST(GitProcess, LeavesNoDescriptorsOrChildren) {
  Repo repo;
  repo.write("a.py", "a = 1\n");
  repo.commit("base");
  size_t before = open_descriptor_count();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(changed_files(repo.dir.path, "base", "base"));
    EXPECT_FALSE(changed_files(repo.dir.path, "base", "nope"));
    EXPECT_TRUE(file_at_ref(repo.dir.path, "base", "a.py"));
    EXPECT_FALSE(file_at_ref(repo.dir.path, "base", "missing.py"));
    EXPECT_FALSE(file_at_ref(repo.dir.path + "/missing", "base", "a.py"));
    BlobReader reader(repo.dir.path);
    EXPECT_TRUE(reader.read("base", "a.py"));
    EXPECT_FALSE(reader.read("base", "missing.py"));
  }
  EXPECT_EQ(open_descriptor_count(), before);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
