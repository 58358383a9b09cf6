// Builds embedded OpenCL programs for one device into the binary cache:
//
//   KorvestaProgramBuilder <cache folder> <device name> <program name>...
//
// The device is the first one of any platform whose CL_DEVICE_NAME is the given name. An entry also
// holds the compiled launches of its kernels that program_builder_launches_variable names (see
// CompiledLaunches). Exit status 0 when every program
// was built and cached with them, 1 when one was not built, 2 for a wrong command line, 3 when no
// device has that name, 4 when the process that started it (named by the environment, see
// program_builder_parent_variable) ended first, 5 when every program was cached but the launches of
// one were not (failed, crashed or ran too long: program_builder_without_launches). Problems go to
// standard error, one line each.

#include <CL/cl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvesta/base/Spawn.h"
#include "korvesta/gpu/Program.h"

extern char** environ;

namespace {

std::string device_name(cl_device_id device) {
  char name[1024] = {};
  if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) {
    return {};
  }
  return name;
}

cl_device_id find_device(const std::string& wanted) {
  cl_uint platform_count = 0;
  if (clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platform_count);
  if (clGetPlatformIDs(platform_count, platforms.data(), nullptr) != CL_SUCCESS) {
    return nullptr;
  }
  for (cl_platform_id platform : platforms) {
    cl_uint device_count = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count) != CL_SUCCESS || device_count == 0) {
      continue;
    }
    std::vector<cl_device_id> devices(device_count);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, device_count, devices.data(), nullptr) != CL_SUCCESS) {
      continue;
    }
    for (cl_device_id device : devices) {
      if (device_name(device) == wanted) {
        return device;
      }
    }
  }
  return nullptr;
}

// A builder whose starter is gone builds for nobody: it ends at once (an entry it was writing is never
// renamed into place, so nothing half-written is left to load).
void end_with_starter() {
  const char* named = std::getenv(korvesta::opencl::program_builder_parent_variable);
  if (named == nullptr) {
    return;  // started by hand
  }
  char* end = nullptr;
  const long parent = std::strtol(named, &end, 10);
  if (end == named || *end != '\0' || parent <= 1) {
    return;
  }
  if (::getppid() != static_cast<pid_t>(parent)) {
    std::_Exit(4);
  }
  std::thread([parent] {
    while (::getppid() == static_cast<pid_t>(parent)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    korvesta::opencl::abandon_build_into_cache();
    std::_Exit(4);
  }).detach();
}

// The launches run kernels with made-up arguments: a crash or a hang there must end this builder with
// its entry (written before them) in place, not leave its starter waiting for it.
constexpr unsigned launch_seconds = 90;
constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};

void end_in_launches(int signal) {
  korvesta::opencl::abandon_build_into_cache();
  const char* what = signal == SIGALRM ? "KorvestaProgramBuilder: the launches ran too long\n"
                                       : "KorvestaProgramBuilder: the launches crashed\n";
  const ssize_t written = ::write(STDERR_FILENO, what, std::strlen(what));
  static_cast<void>(written);
  std::_Exit(korvesta::opencl::program_builder_without_launches);
}

void guard_launches() {
  struct sigaction action {};
  action.sa_handler = end_in_launches;
  sigemptyset(&action.sa_mask);
  for (const int signal : guarded_signals) {
    sigaction(signal, &action, nullptr);
  }
  ::alarm(launch_seconds);
}

void unguard_launches() {
  ::alarm(0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : guarded_signals) {
    sigaction(signal, &action, nullptr);
  }
}

// A builder's helper: set in its environment, it makes the launches of its program beside the
// builder's long compilation of the entry, into the runtime's own cache (see CompiledLaunches).
constexpr const char* helper_variable = "KORVESTA_PROGRAM_BUILDER_HELPER";

// The helper of the program being built, while it runs.
pid_t helper = -1;
std::vector<std::string> helper_arguments;

// Starts the helper of the program being built (helper_arguments). When none starts, the builder's own
// launches compile the kernels after the entry's compilation instead of finding them compiled.
void start_helper() {
  std::vector<char*> argv;
  for (std::string& argument : helper_arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const std::string parent =
      std::string(korvesta::opencl::program_builder_parent_variable) + "=" + std::to_string(::getpid());
  std::vector<std::string> variables{parent, std::string(helper_variable) + "=1"};
  const auto named = [](const char* variable, const char* name) {
    return std::strncmp(variable, name, std::strlen(name)) == 0 && variable[std::strlen(name)] == '=';
  };
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    if (!named(*variable, korvesta::opencl::program_builder_parent_variable) && !named(*variable, helper_variable)) {
      variables.emplace_back(*variable);
    }
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  korvesta::platform::SpawnSetup setup;
  pid_t pid = -1;
  if (setup.prepare() == 0 &&
      ::posix_spawn(&pid, "/proc/self/exe", setup.actions(), setup.attributes(), argv.data(), envp.data()) == 0) {
    helper = pid;
  }
}

// Waits for the helper (it guards its own launches: bounded by launch_seconds, and a little more for
// its start); `stop` ends it first.
void end_helper(bool stop) {
  if (helper <= 0) {
    return;
  }
  if (stop) {
    ::kill(helper, SIGKILL);
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(launch_seconds + 30);
  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(helper, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waited == 0) {
    ::kill(helper, SIGKILL);
    ::waitpid(helper, &status, 0);
  }
  helper = -1;
}

void launches_begin() {
  end_helper(false);
  guard_launches();
}

// The helper's work for each program named; its problems are the builder's to tell.
int help(cl_device_id device, int argc, char** argv, const std::vector<std::string>& launched) {
  for (int i = 3; i < argc; ++i) {
    korvesta::opencl::CompiledLaunches launches;
    launches.begin = guard_launches;
    launches.end = unguard_launches;
    launches.kernels = launched;
    try {
      korvesta::opencl::launch_into_runtime_cache(device, argv[i], launches);
    } catch (const std::exception&) {
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: KorvestaProgramBuilder <cache folder> <device name> <program name>...\n");
    return 2;
  }
  end_with_starter();
  korvesta::set_opencl_cache_dir(argv[1]);
  cl_device_id device = find_device(argv[2]);
  if (!device) {
    std::fprintf(stderr, "KorvestaProgramBuilder: no OpenCL device is named '%s'\n", argv[2]);
    return 3;
  }
  std::vector<std::string> launched;
  if (const char* names = std::getenv(korvesta::opencl::program_builder_launches_variable); names != nullptr) {
    std::istringstream words(names);
    for (std::string name; words >> name;) {
      launched.push_back(name);
    }
  }
  if (std::getenv(helper_variable) != nullptr) {
    return launched.empty() ? 0 : help(device, argc, argv, launched);
  }
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    try {
      korvesta::opencl::CompiledLaunches launches;
      launches.begin = launches_begin;
      launches.end = unguard_launches;
      launches.built = start_helper;
      launches.kernels = launched;
      helper_arguments = {argv[0], argv[1], argv[2], argv[i]};
      if (const std::string problem =
              korvesta::opencl::build_into_cache(device, argv[i], launched.empty() ? nullptr : &launches);
          !problem.empty()) {
        std::fprintf(stderr, "KorvestaProgramBuilder: %s: %s\n", argv[i], problem.c_str());
        status = 1;
      } else if (!launches.problem.empty()) {
        std::fprintf(stderr, "KorvestaProgramBuilder: %s: launches: %s\n", argv[i], launches.problem.c_str());
        status = status == 0 && launches.launched.empty() ? korvesta::opencl::program_builder_without_launches
                                                          : status;
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "KorvestaProgramBuilder: %s: %s\n", argv[i], error.what());
      status = 1;
    }
    // A helper whose launches were not wanted after all (the entry failed, or was already there).
    end_helper(true);
  }
  return status;
}
