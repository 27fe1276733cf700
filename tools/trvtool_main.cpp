// trvtool: command-line companion of the card library. The first argument
// names a subcommand; adding one means one line in kCommands.
#include <cstdio>
#include <cstring>

#include "platform/temporary_files.h"
#include "tools/tool_commands.h"

namespace trv {
namespace {

// One subcommand: the name compared exactly with argv[1], the function that receives the arguments
// after that name, and the usage text that is printed after "trvtool ".
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

// The order here is the order of the full usage text. Each usage string begins with its command's
// name, so both PrintUsage and a command's own --help print it as it stands.
constexpr Command kCommands[] = {
    {"encode", RunEncode,
     "encode [--frames] IN OUT\n"
     "    IN: mono 8 kHz 16-bit WAV (told by its RIFF header), or raw 16-bit little-endian\n"
     "    PCM; \"-\": standard input (raw PCM only).\n"
     "    OUT: line recording file (34-byte records); --frames: bare 33-byte GSM frames."},
    {"decode", RunDecode,
     "decode [--frames] [--agc N] IN OUT\n"
     "    IN: line recording file; --frames: bare 33-byte GSM frames.\n"
     "    OUT: .wav or raw PCM. --agc N: N gain-control passes (default 0)."},
    {"analyze", RunAnalyze,
     "analyze [--onhook] [-j N] [--record0 FILE] [--record1 FILE] IN.wav [IN.wav ...]\n"
     "    IN: the box's stereo stream (8 kHz, 16-bit; line 1 first, line 0 second).\n"
     "    Prints the keys, rings and caller IDs the card finds, with both lines off hook\n"
     "    (--onhook: on hook); --recordN writes line N's recording file (one IN only).\n"
     "    Several INs are analysed N at a time (-j N; default: the number of cores),\n"
     "    each printed as its own block, in the order given, after \"==> IN <==\"."},
    {"render", RunRender,
     "render SCENARIO OUT.wav\n"
     "    Renders a virtual-box scenario to the box's stereo stream (8 kHz, 16-bit,\n"
     "    line 1 first), up to its end or loop time."},
};

void PrintUsage(std::FILE* stream) {
  std::fputs("usage: trvtool COMMAND [OPTIONS] ARGS\n", stream);
  for (const Command& command : kCommands) std::fprintf(stream, "  trvtool %s\n", command.usage);
  std::fputs("  trvtool --version\n"
             "  trvtool COMMAND --help\n"
             "IN or OUT \"-\" is standard input or output (not for WAV input or analyze).\n",
             stream);
}

// Both "--help" and "-h" count, and the comparison is exact, so "--help=x" is not help.
bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }
bool IsVersion(const char* arg) { return std::strcmp(arg, "--version") == 0; }

int PrintVersion() {
  std::printf("trvtool %s\n", TRV_VERSION);
  return kExitOk;
}

// The command line as a subcommand's run, its --help or --version.
int RunTrvtool(int argc, char** argv) {
  // With no subcommand at all, the usage goes to standard error with the failure status. An
  // asked-for --help goes to standard output with status 0.
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitFailure;
  }
  const char* name = argv[1];
  if (IsHelp(name)) {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (IsVersion(name)) return PrintVersion();
  // The search is linear and exact: the first entry whose name matches runs, and an unmatched name
  // falls through to the error below.
  for (const Command& command : kCommands) {
    if (std::strcmp(name, command.name) != 0) continue;
    // --help and --version win over the command's other arguments.
    for (int i = 2; i < argc; ++i) {
      if (IsHelp(argv[i])) {
        std::printf("usage: trvtool %s\n", command.usage);
        return kExitOk;
      }
      if (IsVersion(argv[i])) return PrintVersion();
    }
    // A signal that ends a command takes its unfinished output files along.
    RemoveTemporariesOnSignals();
    // argv + 2 skips the program and command names, so the command's argv[0] is its first own
    // argument; RunRender's loop starts at index 0 for that reason.
    return command.run(argc - 2, argv + 2);
  }
  // The unknown name is echoed before the full usage, and both go to standard error.
  std::fprintf(stderr, "trvtool: unknown command '%s'\n", name);
  PrintUsage(stderr);
  return kExitFailure;
}

}  // namespace
}  // namespace trv

int main(int argc, char** argv) { return trv::RunTrvtool(argc, argv); }
