// The program platform_test.cc runs through platform::run:
//   cairnmark_test_child STATUS WORD...   prints each WORD followed by a NUL
//                                         byte, "from the child" on stderr,
//                                         and exits with STATUS
//   cairnmark_test_child STATUS --env NAME  prints NAME's value, or "(unset)"
// On Windows the words are read from the wide command line, so that the
// test sees them as the OS handed them over, converted to UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

static std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &word[0], length, nullptr, nullptr);
    out.push_back(word);
  }
  LocalFree(wide);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return out;
}
#else
static std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args = arguments(argc, argv);
  if (args.size() < 2) return 100;
  const int status = std::atoi(args[1].c_str());
  std::fputs("from the child\n", stderr);
  if (args.size() == 4 && args[2] == "--env") {
    const char* value = std::getenv(args[3].c_str());
    std::fputs(value != nullptr ? value : "(unset)", stdout);
    return status;
  }
  for (size_t i = 2; i < args.size(); ++i) std::fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
  return status;
}
