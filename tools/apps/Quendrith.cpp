// Stand-in for the profile fetcher: checks the command line the plug-in's download buttons give it,
// says what it received, and reports that no profile service is available. It writes nothing.

#include <cstdio>

#include "Standin.h"

namespace {

using namespace korvesta::standin;

const Usage usage{"Quendrith",
                  {{"--container", "NAME", false},
                   {"--title", "TEXT", false},
                   {"--scale-mode-off", nullptr, false},
                   {"--published-mode", nullptr, true},
                   {"--disable-print-media", nullptr, true}}};

int check(int argc, char** argv) {
  const std::optional<Line> line = parse_line(usage, argc, argv);
  if (!line) {
    return exit_usage;
  }
  std::printf("Quendrith: container %s, title \"%s\", published mode %s, print media %s\n",
              line->value("--container").c_str(), line->value("--title").c_str(),
              line->has("--published-mode") ? "on" : "off", line->has("--disable-print-media") ? "off" : "on");
  std::fprintf(stderr, "Quendrith: no profile service is available here; nothing was downloaded.\n");
  return exit_unavailable;
}

}  // namespace

int main(int argc, char** argv) {
  korvesta::standin::Run run("Quendrith", argc, argv);
  return run.finish(check(argc, argv));
}
