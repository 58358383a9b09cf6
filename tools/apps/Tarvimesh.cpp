// Stand-in for the LUT generator: checks the command line the plug-in's export button gives it and
// the State document it names, says what it received, and makes no LUT.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "Standin.h"

namespace {

namespace fs = std::filesystem;
using namespace korvesta::standin;

// The plug-in's State documents are some hundred kilobytes; anything far larger is not one.
constexpr off_t max_document_size = 16 * 1024 * 1024;

// The order of the rows is the order the arguments must have, and no row is optional, so leaving
// out or moving one ends in exit_usage.
const Usage usage{"Tarvimesh",
                  {{"-c", "NAME", false},
                   {"--title", "TEXT", false},
                   {"--gpu-lib-path", "TEXT", false},
                   {"--installation-path", "DIR", false},
                   {"--profile-state-file", "FILE", false},
                   {"--scale-mode-off", nullptr, false}}};

std::string mode_json(const std::string& path) {
  // lstat describes a symbolic link itself, not its target. The mask drops the file type and keeps
  // the permission, set-id and sticky bits: st_mode 0100600 becomes "0600". A failed lstat gives a
  // bare JSON null, not a string.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return "null";
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return json_string(text);
}

// The bundle folder holding this program: <bundle>/Contents/apps/Tarvimesh.
fs::path own_bundle() {
  std::error_code error;
  // The link leads to the running executable however it was started, so argv[0] plays no part. The
  // three parent steps strip Tarvimesh, apps and Contents; a failure gives an empty path, which
  // check refuses.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path().parent_path().parent_path();
}

int check(Run& run, int argc, char** argv) {
  const std::optional<Line> line = parse_line(usage, argc, argv);
  if (!line) {
    return exit_usage;
  }
  const std::string installation = line->value("--installation-path");
  const fs::path bundle = own_bundle();
  std::error_code error;
  // equivalent compares the folders themselves, not their spelling, so a trailing slash or a
  // symbolic link still matches. With the error argument a folder that does not exist gives false
  // instead of an exception.
  if (bundle.empty() || !fs::equivalent(installation, bundle, error)) {
    std::fprintf(stderr, "Tarvimesh: installation path \"%s\" is not the bundle holding this program (%s)\n",
                 installation.c_str(), bundle.c_str());
    return exit_usage;
  }

  const std::string file = line->value("--profile-state-file");
  // Both modes are recorded before the file is examined, so the report holds them even when a
  // check below returns early.
  run.report("file_mode", mode_json(file));
  run.report("folder_mode", mode_json(fs::path(file).parent_path().string()));
  // Checked before opening, so a FIFO planted at the path cannot block the tool.
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    std::fprintf(stderr, "Tarvimesh: cannot read the State file \"%s\": %s\n", file.c_str(), std::strerror(errno));
    return exit_no_input;
  }
  if (!S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "Tarvimesh: the State file \"%s\" is not a regular file\n", file.c_str());
    return exit_no_input;
  }
  // Tested before the whole file is read into memory; a file of exactly 16777216 bytes still
  // passes.
  if (info.st_size > max_document_size) {
    std::fprintf(stderr, "Tarvimesh: the State file \"%s\" is larger than %lld bytes\n", file.c_str(),
                 static_cast<long long>(max_document_size));
    return exit_data;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Tarvimesh: cannot read the State file \"%s\"\n", file.c_str());
    return exit_no_input;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Recorded ahead of parsing, so the report also shows text that turns out not to be a State
  // document.
  run.report("document", json_string(text));

  // The plug-in's writer may emit NaN and Infinity for values that are not finite.
  rapidjson::Document document;
  document.Parse<rapidjson::kParseNanAndInfFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    std::fprintf(stderr, "Tarvimesh: \"%s\" is not a State document: %s at offset %zu\n", file.c_str(),
                 rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
    return exit_data;
  }
  // The order matters: members may be looked up only on an object, and document["state"] only once
  // the member is known to exist.
  if (!document.IsObject() || !document.HasMember("state") || !document["state"].IsObject()) {
    std::fprintf(stderr, "Tarvimesh: \"%s\" is not a State document: no \"state\" object at its root\n",
                 file.c_str());
    return exit_data;
  }
  const rapidjson::Value& state = document["state"];
  std::string records;
  // Lists only members that are objects: {"a": {}, "b": 1, "c": {}} gives "a, c".
  for (auto member = state.MemberBegin(); member != state.MemberEnd(); ++member) {
    if (member->value.IsObject()) {
      records += (records.empty() ? "" : ", ") + std::string(member->name.GetString(), member->name.GetStringLength());
    }
  }
  std::printf("Tarvimesh: container %s, title \"%s\", GPU library \"%s\"\n", line->value("-c").c_str(),
              line->value("--title").c_str(), line->value("--gpu-lib-path").c_str());
  std::printf("Tarvimesh: State file %s, %zu bytes, records under \"state\": %s\n", file.c_str(), text.size(),
              records.empty() ? "none" : records.c_str());
  std::printf("Tarvimesh: this stand-in makes no LUT.\n");
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Constructing the Run may wait for the hold file, so a test can look at the State file or
  // change it before check reads it.
  Run run("Tarvimesh", argc, argv);
  const int code = check(run, argc, argv);
  return run.finish(code);
}
