#include "ProgramBuilders.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "korvesta/base/Log.h"
#include "korvesta/base/Spawn.h"
#include "BinaryCache.h"

extern char** environ;

namespace korvesta::opencl::builders {

namespace {

struct Job {
  enum class State { pending, running, ended };
  std::string name;
  std::string path;
  State state = State::pending;
  pid_t pid = -1;
  bool ok = false;
  std::string problem;  // why it did not end well
  bool without_launches = false;  // its entry holds no compiled launch
  std::chrono::steady_clock::time_point start;
};

struct Builders {
  std::mutex mutex;
  ProgramBuilderSettings settings;
  std::map<cl_device_id, std::vector<Job>> jobs;
  std::vector<Job> earlier;  // still running when the settings changed
  bool failure_logged = false;
  bool launches_logged = false;
};

// Made at first use and given back by the unload or exit hook below once no builder runs. It is not a
// function-local static: one made after the hook would be destroyed before the hook waits on it.
Builders* builders_state = nullptr;
std::once_flag builders_made;

Builders& builders() {
  std::call_once(builders_made, [] { builders_state = new Builders; });
  return *builders_state;
}

std::size_t cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Memory the machine can still give (MemAvailable), or none known.
std::optional<std::uint64_t> available_memory() {
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> bytes;
  char line[256];
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      bytes = static_cast<std::uint64_t>(kib) * 1024u;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

// Builders that may run at once in this process: one per core, no more than the free memory holds (a
// builder's compiler takes a few hundred MiB, several times that in an instrumented build), and no more
// than KORVESTA_PROGRAM_BUILDERS when it names a positive number. At least one.
std::size_t slots() {
  constexpr std::uint64_t memory_per_builder = std::uint64_t{512} << 20;
  std::size_t most = cores();
  if (const auto memory = available_memory()) {
    most = std::min<std::size_t>(most, static_cast<std::size_t>(*memory / memory_per_builder));
  }
  if (const char* value = std::getenv("KORVESTA_PROGRAM_BUILDERS"); value != nullptr && *value != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long limit = std::strtoul(value, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0' && limit > 0) {
      most = std::min<std::size_t>(most, static_cast<std::size_t>(limit));
    }
  }
  return std::max<std::size_t>(1, most);
}

bool entry_exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// True for an entry that loads; a damaged one is removed (and its program built again).
bool sound_entry(const std::string& path) {
  bool rejected = false;
  return entry_exists(path) && binary_cache::read(path, rejected).has_value();
}

// True for the one process that holds the folder's lock (flock on the folder itself, kept until the
// process ends); it builds ahead of need there.
bool first_to_build_ahead(const std::string& folder) {
  static std::map<std::string, int> held;
  if (held.contains(folder)) {
    return true;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held.emplace(folder, fd);
  return true;
}

constexpr const char* parent_variable = program_builder_parent_variable;

void start(Job& job, const std::string& executable, const std::string& folder, const std::string& device_name,
           const std::vector<std::string>& launched) {
  std::vector<std::string> arguments{executable, folder, device_name, job.name};
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // The builder ends itself once this process is gone (a host that is killed runs no exit code).
  std::vector<std::string> variables{std::string(parent_variable) + "=" + std::to_string(::getpid())};
  if (!launched.empty()) {
    std::string names;
    for (const std::string& name : launched) {
      names += (names.empty() ? "" : " ") + name;
    }
    variables.push_back(std::string(program_builder_launches_variable) + "=" + names);
  }
  const auto named = [](const char* variable, const char* name) {
    return std::strncmp(variable, name, std::strlen(name)) == 0 && variable[std::strlen(name)] == '=';
  };
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    if (!named(*variable, parent_variable) && !named(*variable, program_builder_launches_variable)) {
      variables.emplace_back(*variable);
    }
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  platform::SpawnSetup setup;
  int result = setup.prepare();
  pid_t pid = -1;
  if (result == 0) {
    result = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data());
  }
  job.start = std::chrono::steady_clock::now();
  if (result != 0) {
    job.state = Job::State::ended;
    job.problem = std::string("could not be started: ") + std::strerror(result);
    return;
  }
  job.pid = pid;
  job.state = Job::State::running;
}

void end(Job& job, int status) {
  job.state = Job::State::ended;
  // An entry without compiled launches serves all the same.
  job.without_launches = status == program_builder_without_launches;
  job.ok = (status == 0 || job.without_launches) && entry_exists(job.path);
  if (!job.ok) {
    job.problem = status == 0 ? "ended without writing " + job.path
                              : "ended with status " + std::to_string(status) + " building " + job.name;
  }
}

// Notes the end of a running builder; `block` waits for it.
void reap(Job& job, bool block) {
  if (job.state != Job::State::running) {
    return;
  }
  int wait_status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(job.pid, &wait_status, block ? 0 : WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited == job.pid) {
    end(job, platform::exit_status_of(wait_status));
  } else if (waited < 0) {
    // ECHILD: a host that ignores SIGCHLD has the kernel reap its children; the entry tells.
    end(job, 0);
  }
}

// At unload or exit the builders still running are waited for (each up to the limit), so that no
// build outlives the process and its entries are whole when the process has ended (a stopped builder
// would leave its lock file and perhaps a temporary behind). A process that ends without running this
// (killed) is outlived by no builder either: each ends itself once its starter is gone.
struct WaitAtExit {
  WaitAtExit() = default;
  WaitAtExit(const WaitAtExit&) = delete;
  WaitAtExit& operator=(const WaitAtExit&) = delete;
  ~WaitAtExit() {
    if (builders_state == nullptr) {
      return;
    }
    Builders& state = *builders_state;
    // A thread that ends the process while another waits for a builder must not hang on the lock; the
    // builders then see this process gone and end themselves.
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (!lock) {
      return;
    }
    std::vector<Job*> running;
    for (auto& [device, jobs] : state.jobs) {
      for (Job& job : jobs) {
        running.push_back(&job);
      }
    }
    for (Job& job : state.earlier) {
      running.push_back(&job);
    }
    for (Job* job : running) {
      while (job->state == Job::State::running) {
        reap(*job, false);
        if (job->state == Job::State::running && std::chrono::steady_clock::now() - job->start > state.settings.limit) {
          ::kill(job->pid, SIGKILL);
          reap(*job, true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // A library that is unloaded and loaded again starts with a state of its own: this one would be
    // lost with the unloaded image.
    lock.unlock();
    delete builders_state;
    builders_state = nullptr;
  }
};
WaitAtExit wait_at_exit;

}  // namespace

void configure(const ProgramBuilderSettings& settings) {
  Builders& state = builders();
  std::lock_guard lock(state.mutex);
  for (auto& [device, jobs] : state.jobs) {
    for (Job& job : jobs) {
      if (job.state == Job::State::running) {
        state.earlier.push_back(std::move(job));
      }
    }
  }
  state.jobs.clear();
  state.settings = settings;
  state.failure_logged = false;
  state.launches_logged = false;
}

bool await(cl_device_id device, const std::string& device_name, const std::string& folder,
           const std::vector<Entry>& entries, std::size_t wanted) {
  Builders& state = builders();
  std::lock_guard lock(state.mutex);
  if (state.settings.executable.empty() || wanted >= entries.size()) {
    return false;
  }
  const std::string& executable = state.settings.executable;
  const std::chrono::seconds limit = state.settings.limit;
  std::erase_if(state.earlier, [](Job& job) {
    reap(job, false);
    return job.state != Job::State::running;
  });
  auto [found, first] = state.jobs.try_emplace(device);
  std::vector<Job>& jobs = found->second;
  if (first) {
    // A cold cache: the wanted program and, ahead of need, the longest missing ones get builders, so
    // that the ones this render wants next are often done (or under way) when it asks for them.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    const std::vector<std::string>& first_names = state.settings.first;
    const auto named_first = [&](std::size_t index) {
      return std::find(first_names.begin(), first_names.end(), entries[index].name) != first_names.end();
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if ((a == wanted) != (b == wanted)) {
        return a == wanted;
      }
      if (named_first(a) != named_first(b)) {
        return named_first(a);
      }
      return entries[a].text_size > entries[b].text_size;
    });
    std::size_t ahead = state.settings.ahead == ProgramBuilderSettings::cores_left ? slots() - 1 : state.settings.ahead;
    if (ahead > 0 && !first_to_build_ahead(folder)) {
      // Another process fills this folder ahead of need: processes that start together on a cold cache
      // must not each start a builder per core.
      ahead = 0;
    }
    for (const std::size_t index : order) {
      if (index == wanted || (ahead > 0 && !sound_entry(entries[index].path))) {
        ahead -= index == wanted ? 0 : 1;
        jobs.push_back({entries[index].name, entries[index].path});
      }
    }
  }
  auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.path == entries[wanted].path; });
  if (job == jobs.end()) {
    jobs.push_back({entries[wanted].name, entries[wanted].path});
    job = jobs.end() - 1;
  } else if (job->state == Job::State::ended && job->ok && !entry_exists(job->path)) {
    // Built before, then refused and removed: build it again.
    *job = Job{entries[wanted].name, entries[wanted].path};
  }
  const std::size_t most = slots();
  while (true) {
    std::size_t running = 0;
    for (Job& other : jobs) {
      reap(other, false);
      running += other.state == Job::State::running ? 1 : 0;
    }
    if (job->state == Job::State::ended) {
      break;
    }
    if (job->state == Job::State::pending) {
      start(*job, executable, folder, device_name, state.settings.launched);
      ++running;
      continue;
    }
    for (Job& other : jobs) {
      if (running >= most) {
        break;
      }
      if (other.state == Job::State::pending) {
        start(other, executable, folder, device_name, state.settings.launched);
        running += other.state == Job::State::running ? 1 : 0;
      }
    }
    if (std::chrono::steady_clock::now() - job->start > limit) {
      ::kill(job->pid, SIGKILL);
      reap(*job, true);
      job->ok = false;
      job->problem = "ran past " + std::to_string(limit.count()) + " s building " + job->name + " and was stopped";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (job->ok && job->without_launches && !state.launches_logged) {
    state.launches_logged = true;
    plugin_log_error(true, "OpenCL program builder %s built %s without its compiled launches; its kernels compile at "
                     "their first launch", executable.c_str(), job->name.c_str());
  }
  if (!job->ok && !state.failure_logged) {
    state.failure_logged = true;
    plugin_log_error(true, "OpenCL program builder %s %s; building in this process instead",
                     executable.c_str(), job->problem.c_str());
  }
  return job->ok;
}

}  // namespace korvesta::opencl::builders
