/*
 * Lists this process's threads from a Toolhelp snapshot, adding to each id the thread's
 * description and the file name of the module its start address lies in. Both functions are looked
 * up by name at run time. The process ends with TerminateProcess.
 */
#include "tests/RunningThreads.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdlib>
#include <string>

namespace {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using NtQueryInformationThreadFunction = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
// The information class passed to NtQueryInformationThread; its answer is a single pointer, the
// thread's start address.
constexpr int ThreadQuerySetWin32StartAddress = 9;

std::string narrow(const wchar_t* text) {
    std::string result;
    for (; *text; ++text)
        result += *text < 0x80 ? char(*text) : '?';
    return result;
}

// The name a thread was given (Qt names its threads), if any.
std::string description(HANDLE thread) {
    // Looked up once, as a static; where the function is absent the pointer is null and no thread
    // gets a name.
    static const auto get = reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR name = nullptr;
    if (!get || FAILED(get(thread, &name)) || !name) return {};
    std::string result = narrow(name);
    LocalFree(name);
    return result;
}

// The module whose code the thread started in: the library that made it.
std::string startModule(HANDLE thread) {
    static const auto query =
        reinterpret_cast<NtQueryInformationThreadFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    // A nonzero status is a failure and leaves the module empty.
    if (!query || query(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr))
        return {};
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    // The start address is read as an address inside a module; the reference count is left
    // unchanged, so there is no handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(start), &module) ||
        !GetModuleFileNameW(module, path, MAX_PATH))
        return {};
    const std::string file = narrow(path);
    // With no separator, npos + 1 wraps to 0 and the whole path stays; "C:\\bin\\Qt6Core.dll"
    // gives "Qt6Core.dll".
    return file.substr(file.find_last_of("\\/") + 1);
}

} // namespace

std::vector<std::string> runningThreads() {
    std::vector<std::string> threads;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // A thread snapshot holds the threads of every process, so only this process's are kept.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        std::string line = std::to_string(entry.th32ThreadID);
        // A thread that cannot be opened still gets a line with its id alone.
        if (const HANDLE thread =
                OpenThread(THREAD_QUERY_LIMITED_INFORMATION | THREAD_QUERY_INFORMATION, FALSE,
                           entry.th32ThreadID)) {
            const std::string name = description(thread);
            const std::string module = startModule(thread);
            if (!name.empty()) line += " " + name;
            if (!module.empty()) line += " started in " + module;
            CloseHandle(thread);
        }
        threads.push_back(line);
    }
    CloseHandle(snapshot);
    return threads;
}

// ExitProcess would first tell every library, and one may be what hangs.
void endThisProcessNow(int code) {
    TerminateProcess(GetCurrentProcess(), UINT(code));
    std::abort(); // not reached
}
