// The one command line of every sub-command: --opt=value and `--`
// everywhere, one form of error, one layout of --help, and a help that
// could not be written is a failure.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/module_builder.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"

namespace {

// Ties a sub-command's name to the function that runs it within the test process, with arguments
// for a good run. A command may appear more than once, as render does, to cover options that are
// tried in separate runs.
struct Command {
  const char* name;
  int (*run)(int, char**);
  // A good run whose options are all written --opt=value; "IN" and "OUT"
  // stand for the input and output paths.
  std::vector<std::string> equals_form;
  const char* input;  // name of its input file
};

const Command kCommands[] = {
    {"regdump", RunRegdump, {"IN", "--ticks=3", "--fade-at=2", "--status", "--stop"}, "song.hsc"},
    {"render", RunRender, {"IN", "--output=OUT.wav", "--seconds=0.5", "--rate=8000"}, "song.hsc"},
    {"render", RunRender, {"IN", "--output=OUT.wav", "--loops=1", "--fade=0.5"}, "song.hsc"},
    {"compose", RunCompose, {"IN", "--output=OUT.hsc"}, "song.txt"},
    {"decompose", RunDecompose, {"IN", "--output=OUT.txt"}, "song.hsc"},
    {"info", RunInfo, {"IN", "--json"}, "song.hsc"},
    {"vgm", RunVgm, {"IN", "--output=OUT.vgm", "--loops=2"}, "song.hsc"},
};

class CommandLineTest : public ::testing::Test {
 protected:
  // The module plays pattern 0 and then jumps back to position 0. Each input is also written under
  // a name with a leading dash, which only the test of "--" uses.
  CommandLineTest() {
    const std::vector<uint8_t> song = ModuleBuilder(1).Order({0, 0x80}).Cell(0, 0, 0, 49, 0).Bytes();
    dir.Write("song.hsc", song);
    dir.Write("-song.hsc", song);
    dir.Write("song.txt", std::string("order 0 >0\npattern 0\n00 | C-4\n"));
    dir.Write("-song.txt", std::string("order 0 >0\npattern 0\n00 | C-4\n"));
  }
  // Builds the argument list of a good run, with the command's name first, as in argv.
  std::vector<std::string> Args(const Command& c, const std::string& input) const {
    std::vector<std::string> args = {c.name};
    // "IN" must be the whole argument, while "OUT" may stand inside one: "--output=OUT.wav" keeps
    // its "--output=" and continues with the scratch path of out.wav. The / binds tighter than the
    // +, so the path is joined first.
    for (const std::string& a : c.equals_form) {
      if (a == "IN") args.push_back(input);
      else if (a.find("OUT") != std::string::npos) args.push_back(a.substr(0, a.find("OUT")) + dir / ("out" + a.substr(a.find("OUT") + 3)));
      else args.push_back(a);
    }
    return args;
  }
  ScratchDir dir;
};

TEST_F(CommandLineTest, OptionsWithEqualsAndNamesAfterTheEndOfOptions) {
  // The working directory belongs to the whole process, so it is kept here and restored at the end
  // for the tests that follow.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  for (const Command& c : kCommands) {
    RunResult r = RunTool(c.run, Args(c, dir / c.input));
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    // A file whose name starts with '-' comes after "--".
    std::vector<std::string> args = Args(c, "--");
    // "--" was passed in only as a marker for the input's place. It is taken out there and put
    // back at the end, because everything after it counts as a name and the options must come
    // before it.
    args.erase(std::find(args.begin(), args.end(), "--"));
    args.push_back("--");
    args.push_back("-" + std::string(c.input));
    const std::string here = dir.Path().string();
    // The name has to begin with the dash itself. A path through the scratch folder would not, so
    // the run takes place inside that folder.
    ASSERT_EQ(chdir(here.c_str()), 0);
    r = RunTool(c.run, args);
    EXPECT_EQ(r.code, 0) << c.name << " -- -" << c.input << ": " << r.err;
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(CommandLineTest, MistakesHaveOneForm) {
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    struct Case {
      std::vector<std::string> args;
      std::string message;
    };
    // Besides the plain mistakes, two cases check how an argument is quoted: an escape byte is
    // shown as \x1b, and a 302-character option is cut to its first 40 characters and "...".
    const Case cases[] = {
        {{name, dir / c.input, "--frobnicate"}, "unknown option '--frobnicate' (try 'hsctool " + name + " --help')"},
        {{name, dir / c.input, "-q"}, "unknown option '-q' (try 'hsctool " + name + " --help')"},
        {{name}, std::string("no ") + (name == "compose" || name == "decompose" ? "input file" : "module") +
                     " named (try 'hsctool " + name + " --help')"},
        {{name, dir / c.input, dir / c.input}, "more than one "},
        {{name, dir / c.input, "--frob\x1b[2Jnicate"}, "unknown option '--frob\\x1b[2Jnicate'"},
        {{name, dir / c.input, "--" + std::string(300, 'x')}, "unknown option '--" + std::string(38, 'x') + "...'"},
    };
    for (const Case& k : cases) {
      const RunResult r = RunTool(c.run, k.args);
      EXPECT_EQ(r.code, 1) << k.message;
      EXPECT_EQ(r.out, "");
      // rfind with position 0 matches only at the start, so this tests for a prefix. The rest of
      // the line is left open.
      EXPECT_EQ(r.err.rfind("hsctool " + name + ": " + k.message, 0), 0u) << r.err;
      // The first newline must be the last character, so the message is exactly one line. Empty
      // output would pass here, as both sides wrap to the same value, but the prefix check above
      // fails on it.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
}

TEST_F(CommandLineTest, HelpHasOneLayout) {
  for (const Command& c : kCommands) {
    // Help wins over the input file and over the unknown option after it: exit code 0 and nothing
    // on stderr.
    const RunResult r = RunTool(c.run, {c.name, dir / c.input, "--help", "--frobnicate"});
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: hsctool " + std::string(c.name) + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n\noptions:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  -h, --help "), std::string::npos) << r.out;
    EXPECT_EQ(RunTool(c.run, {c.name, "-h"}).out, r.out);
  }
}

// A help that reaches no reader (a full disk) is a failure, as any lost
// output is.
TEST_F(CommandLineTest, AHelpThatCannotBeWrittenFails) {
  for (const Command& c : kCommands) {
    // If stdout cannot be reopened the child exits with 3, which is not mistaken for the expected
    // 1 of a tool that lost its output.
    ChildRun child(c.run, {c.name, "--help"}, "/dev/null", [] {
      if (!std::freopen("/dev/full", "w", stdout)) _exit(3);
    });
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
  }
  const char* build = std::getenv("HSC_BUILD_DIR");
  // The skip leaves only the checks on the hsctool program undone; the loop above has already
  // tested each command's function.
  if (!build) GTEST_SKIP() << "HSC_BUILD_DIR not set: hsctool itself not tried";
  const std::string hsctool = std::string(build) + "/hsctool";
  for (const char* args : {" --help", " help", " -h"}) {
    const int status = std::system((hsctool + args + " > /dev/full 2>/dev/null").c_str());
    // std::system returns a wait status, so the exit code has to be taken out with the macros.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args << ": " << status;
    // The same command with a working output must succeed, which shows that the full device alone
    // caused the failure.
    EXPECT_EQ(std::system((hsctool + args + " > /dev/null").c_str()), 0) << args;
  }
}

// hsctool help COMMAND is COMMAND's own help; help alone (or help help) the
// list of commands; an unknown one is one line and exit code 1.
TEST_F(CommandLineTest, HelpCommandGivesTheCommandsHelp) {
  const char* build = std::getenv("HSC_BUILD_DIR");
  if (!build) GTEST_SKIP() << "HSC_BUILD_DIR not set: hsctool itself not tried";
  const std::string hsctool = std::string(build) + "/hsctool";
  // Runs hsctool through the shell and returns stdout and stderr together. The output is read to
  // its end before pclose, whose wait status gives the exit code.
  const auto run = [&](const std::string& args, int* code) {
    std::string out;
    FILE* p = popen((hsctool + " " + args + " 2>&1").c_str(), "r");
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, p)) > 0;) out.append(block, n);
    *code = WEXITSTATUS(pclose(p));
    return out;
  };
  int code = 0, again = 0;
  for (const Command& c : kCommands) {
    const std::string own = run(std::string(c.name) + " --help", &code);
    EXPECT_EQ(run(std::string("help ") + c.name, &again), own) << c.name;
    EXPECT_EQ(again, 0) << c.name;
  }
  const std::string list = run("--help", &code);
  EXPECT_EQ(list.rfind("usage: hsctool COMMAND", 0), 0u) << list;
  EXPECT_EQ(run("help", &code), list);
  EXPECT_EQ(run("help help", &code), list);
  // Each run overwrites code, so the check below sees the exit code of this unknown command.
  EXPECT_EQ(run("help frobnicate", &code), "hsctool help: unknown command 'frobnicate' (try 'hsctool --help')\n");
  EXPECT_EQ(code, 1);
}

}  // namespace
