/*
 * Runs a context builder on a thread of its own while the caller blocks; a Job in the caller's
 * frame carries the builder in and the result out.
 */
#include "start_win.hpp"

#include <windows.h>
#include <process.h>

namespace quorvel::platform {
namespace {

struct Job {
  const std::function<std::optional<AppContext>()>* build;
  std::optional<AppContext> result;
};

unsigned __stdcall run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception leaving a thread's entry function would terminate the process, so a throw becomes
  // an empty result for the caller to report.
  try {
    job->result = (*job->build)();
  } catch (...) {
    job->result.reset();
  }
  return 0;
}

// Thread names help in a debugger only; older systems lack the call, so look it up.
void name_thread(HANDLE thread) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    auto set =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(thread, L"app-context");
  }
}

}  // namespace

AppContext build_context_on_worker(const std::function<std::optional<AppContext>()>& build) {
  Job job{&build, std::nullopt};
  // With this flag the size is the stack's reserved address range, not memory committed up front.
  auto handle = _beginthreadex(nullptr, static_cast<unsigned>(kContextThreadStack), &run_job, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) fatal("unable to create thread with 8MiB stack");
  HANDLE thread = reinterpret_cast<HANDLE>(handle);
  name_thread(thread);
  // The thread only borrows job and build, so this frame must not unwind before it ends.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (!job.result) fatal("error: the generated application context failed during creation");
  return *job.result;
}

}  // namespace quorvel::platform
