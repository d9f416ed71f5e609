// Brings the audio HAL process up in one pass: the handler for the time-check signal first, then
// the binder threads, the audio environment, and the services, which are built and registered in
// stages. The signal handler and a detached thread share a pipe, so that logging and dumping
// happen outside signal context. A failed set-up or initialization step is logged and start-up
// goes on, while a failed registration aborts through CHECK_EQ.
#define LOG_TAG "ASvc::Main"

#include "audio/hal/aidl/services/audio_hal_service.h"

#include <android-base/logging.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/services/external_services.h"
#include "audio/hal/aidl/services/services.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

namespace {

constexpr int kTimeCheckSignal = 35;
constexpr uint32_t kMaxBinderThreads = 16;
constexpr size_t kInteractionLogEntries = 20;
// Lines of the start-up sequence carry the program entry's name.
constexpr char kMain[] = "main";

// Written once before the handler is installed; read by the handler.
struct sigaction g_previous_action = {};
// Write end of the dump pipe; the handler only writes to it.
int g_dump_pipe = -1;

// The flag decides which member is valid, because sa_handler and sa_sigaction may share storage.
// SIG_DFL and SIG_IGN are markers and not functions, so calling them would crash.
bool HasPreviousHandler() {
  if (g_previous_action.sa_flags & SA_SIGINFO) return g_previous_action.sa_sigaction != nullptr;
  return g_previous_action.sa_handler != SIG_DFL && g_previous_action.sa_handler != SIG_IGN;
}

// Logs and dumps the interaction log for every signal number the handler
// passes through the pipe.
void DumpThreadLoop(int read_fd) {
  // Linux limits a thread name to 15 characters plus the terminator; this one has 14.
  pthread_setname_np(pthread_self(), "timecheck-dump");
  int signal = 0;
  while (true) {
    // Blocks until a signal number arrives. Pipe writes this small are atomic, so a number is
    // never split between two reads, and any other result means end of file or an error and ends
    // the thread.
    const ssize_t result = TEMP_FAILURE_RETRY(read(read_fd, &signal, sizeof(signal)));
    if (result != static_cast<ssize_t>(sizeof(signal))) break;
    LOG(INFO) << "SignalHandler: gets TimeCheck signal " << signal;
    utils::interactionlogger::Logger::GetInstance().DumpToLogcat(kInteractionLogEntries);
  }
  close(read_fd);
}

// Created on first use and never deleted, so no static destructor can take it away from binder
// threads that still run at exit.
audio::AudioEnvironment& Environment() {
  static audio::AudioEnvironment* environment = new audio::AudioEnvironment();
  return *environment;
}

}  // namespace

void SignalHandler(int signal, siginfo_t* info, void* context) {
  // The signal may interrupt code that is about to read errno, and write() can change it. The
  // value is put back before the previous handler runs, so that handler sees it too.
  const int saved_errno = errno;
  // Stays -1 when the pipe could not be created; the signal is then only passed on.
  if (g_dump_pipe >= 0) {
    // A full pipe drops this dump rather than blocking the handler.
    [[maybe_unused]] ssize_t ignored = write(g_dump_pipe, &signal, sizeof(signal));
  }
  errno = saved_errno;
  if (!HasPreviousHandler()) return;
  if (g_previous_action.sa_flags & SA_SIGINFO) {
    g_previous_action.sa_sigaction(signal, info, context);
  } else {
    g_previous_action.sa_handler(signal);
  }
}

void InstallTimeCheckHandler() {
  struct sigaction current = {};
  sigaction(kTimeCheckSignal, nullptr, &current);
  // Saving SignalHandler as its own previous handler would make it call itself without end.
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == SignalHandler) {
    LOG(WARNING) << __func__ << ": already installed";
    return;
  }
  // The previous action and the pipe must both be in place before the last sigaction() below,
  // since the signal can arrive as soon as the handler is installed.
  g_previous_action = current;
  LOG(INFO) << kMain << ": default handler " << (HasPreviousHandler() ? 1 : 0);

  int fds[2];
  // pipe2() applies its flags to both ends, so the read end has to be made blocking again
  // afterwards.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    // Only the write end must never block; the dump thread waits on reads.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
    g_dump_pipe = fds[1];
    // The thread owns the read end and closes it when its loop ends.
    std::thread(DumpThreadLoop, fds[0]).detach();
  } else {
    PLOG(ERROR) << kMain << ": failed to create the time-check dump pipe";
  }

  // Starting from a copy keeps the old mask and flags. SA_SIGINFO is added to the copy only, so
  // g_previous_action still tells which form the old handler has.
  struct sigaction action = g_previous_action;
  action.sa_sigaction = SignalHandler;
  action.sa_flags |= SA_SIGINFO;
  sigaction(kTimeCheckSignal, &action, nullptr);
}

void AddService(::ndk::SpAIBinder service, const char* instance) {
  // A borrowed pointer; `service` holds the reference until the function returns.
  AIBinder* binder = service.get();
  const std::string name =
      std::string(AIBinder_Class_getDescriptor(AIBinder_getClass(binder))) + "/" + instance;
  CHECK_EQ(STATUS_OK, AServiceManager_addService(binder, name.c_str()))
      << ": failed to add service " << name;
  LOG(INFO) << __func__ << ": add service " << name << " successfully";
}

void StartAudioHalService() {
  android::base::SetMinimumLogSeverity(android::base::DEBUG);
  InstallTimeCheckHandler();

  // The limit is set before the pool starts. With the pool already running, each service can
  // answer calls as soon as it is added, while later ones are still being built.
  ABinderProcess_setThreadPoolMaxThreadCount(kMaxBinderThreads);
  ABinderProcess_startThreadPool();

  audio::AudioEnvironment& environment = Environment();
  if (!environment.SetUp()) LOG(ERROR) << kMain << ": failed to SetUp environment.";

  static Services* services = new Services(environment);
  if (!services->InitializeConfig()) {
    LOG(ERROR) << kMain << ": failed to initialize the config service";
  }
  // Registered ahead of Initialize(), so the config service can be found while the other services
  // are still being set up.
  AddService(services->config_binder(), "default");

  if (!services->Initialize()) LOG(ERROR) << kMain << ": failed to initialize services";
  AddService(services->module_binder(), "default");
  AddService(services->extension_binder(), "default");
  AddService(services->effect_factory_binder(), "default");
  AddService(services->sound_trigger_binder(), "default");

  static ExternalServices* external = new ExternalServices();
  external->Initialize();
  AddService(external->r_submix_binder(), "r_submix");
  AddService(external->bluetooth_binder(), "bluetooth");
  AddService(external->provider_factory_binder(), "default");
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
