// How a Windows command line splits into arguments. posix starts programs with the arguments
// these rules give, so the same table runs against our splitter on both platforms and, under
// Wine, against CommandLineToArgvW itself.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h builds on its types.
#include <shellapi.h>

#include <memory>

#include "platform/win32/wide.h"
#endif

namespace rz::platform {
namespace {

using Arguments = std::vector<std::string>;

const struct {
  const char* line;
  Arguments arguments;
} kCases[] = {
    // The program: a quote only groups, backslashes are plain.
    {R"("C:\rz test\record call.exe" )", {R"(C:\rz test\record call.exe)"}},
    {R"("C:\a\" b)", {R"(C:\a\)", "b"}},
    {R"("C:\a"b c)", {R"(C:\a)", "b", "c"}},
    {R"(C:\a\prog.exe x)", {R"(C:\a\prog.exe)", "x"}},
    {"\"C:\\unterminated", {"C:\\unterminated"}},
    // Blanks and tabs separate; runs of them count once; a trailing run adds nothing.
    {"\"p\"  -s", {"p", "-s"}},
    {"\"p\" a\t\tb   ", {"p", "a", "b"}},
    {"\"p\" ", {"p"}},
    // Quotes group and vanish; an empty pair is an empty argument.
    {R"("p" x "C:\a b\c.7z" -o"C:\out dir" -y)",
     {"p", "x", R"(C:\a b\c.7z)", "-oC:\\out dir", "-y"}},
    {R"("p" "" end)", {"p", "", "end"}},
    {R"("p" /S /D=C:\Program Files\Firebird)",
     {"p", "/S", R"(/D=C:\Program)", R"(Files\Firebird)"}},
    // Backslashes: literal unless before a quote; 2n + quote -> n and a grouping quote; 2n+1 +
    // quote -> n and a literal quote.
    {R"("p" C:\a\b\ c)", {"p", R"(C:\a\b\)", "c"}},
    // The backslashes of one argument say nothing about a quote in the next.
    {R"("p" a\ "b")", {"p", R"(a\)", "b"}},
    {R"("p" -o"C:\Dezodivurov\PDV\" -y)", {"p", R"(-oC:\Dezodivurov\PDV" -y)"}},
    {R"("p" a\\"b c" d)", {"p", R"(a\b c)", "d"}},
    {R"("p" a\\\"b c)", {"p", R"(a\"b)", "c"}},
    {R"("p" \"quoted\")", {"p", R"("quoted")"}},
    // Runs of quotes: inside a quoted part two quotes give a literal quote and end the part;
    // three in a row give one literal quote.
    {R"("p" """a b""")", {"p", R"("a)", R"(b")"}},
    {R"("p" "a""b" c)", {"p", R"(a"b c)"}},
    {R"("p" """")", {"p", R"(")"}},
    // Text other than ASCII passes untouched.
    {"\"C:\\Área\\ação.exe\" São \"João ✓\"", {"C:\\Área\\ação.exe", "São", "João ✓"}},
};

TEST(CommandLineContract, SplitsAsWindowsDoes) {
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
  }
  EXPECT_EQ(SplitCommandLine(""), Arguments{});
}

#ifdef _WIN32
struct LocalFreer {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

TEST(CommandLineContract, TheTableIsWhatCommandLineToArgvWSays) {
  for (const auto& c : kCases) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> split(
        CommandLineToArgvW(win32::Wide(c.line).c_str(), &count));
    ASSERT_TRUE(split) << c.line;
    Arguments arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(split.get()[i]));
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
}
#endif

}  // namespace
}  // namespace rz::platform
