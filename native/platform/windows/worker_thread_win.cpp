#include <windows.h>
#include <process.h>

#include <string>

#include "win_handles.hpp"
#include "worker_thread.hpp"

namespace quorvel {

namespace {

struct Start {
  std::wstring name;
  const std::function<void()>* job;
};

// Thread names help in a debugger only; older systems lack the call, so look it up.
void name_this_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    auto set =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(GetCurrentThread(), name.c_str());
  }
}

// The thread names itself before the job runs, so the job already sees the name.
unsigned __stdcall run(void* arg) {
  const auto* start = static_cast<const Start*>(arg);
  name_this_thread(start->name);
  (*start->job)();
  return 0;
}

}  // namespace

bool run_on_thread(std::string_view name, std::size_t stack_bytes, const std::function<void()>& job) {
  // Our thread names are ASCII.
  Start start{std::wstring(name.begin(), name.end()), &job};
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &run, &start,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  const platform::KernelHandle thread(reinterpret_cast<HANDLE>(handle));
  WaitForSingleObject(thread.get(), INFINITE);
  return true;
}

}  // namespace quorvel
