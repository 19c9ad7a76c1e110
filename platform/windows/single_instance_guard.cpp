#include "platform/windows/single_instance_guard.h"

#include <cstring>

#include "platform/windows/log_lines.h"
#include "platform/windows/utf_conversion.h"

namespace {

const char kMutexSuffix[] = "-instance-";
const char kMessageSuffix[] = "-instance-probe";
constexpr UINT kProbeTimeoutMilliseconds = 200;

// The name of the calling thread's desktop, "" when the system does not give it.
CoreString ThreadDesktopName() {
    CoreString out;
    HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    DWORD needed = 0;
    // The first call only asks for the size and fails with "insufficient buffer".
    if (GetUserObjectInformationW(desktop, UOI_NAME, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return out;
    CoreWideString wide(needed / sizeof(wchar_t) + 1, L'\0');
    if (GetUserObjectInformationW(desktop, UOI_NAME, &wide[0], needed, &needed))
        WideTextToUtf8(wide.c_str(), out);
    return out;
}

// The full image path of a process, "" when it cannot be asked.
CoreWideString ProcessImagePath(HANDLE process) {
    wchar_t wide[kWidePathCapacity];
    DWORD length = kWidePathCapacity;
    if (!QueryFullProcessImageNameW(process, 0, wide, &length))
        return CoreWideString();
    return CoreWideString(wide, length);
}

// The echoed id proves only that some window answered; the command line is handed only to a
// process that runs this same executable.
bool IsWindowOfThisExecutable(HWND window) {
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId) || processId == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return false;
    const CoreWideString theirs = ProcessImagePath(process);
    CloseHandle(process);
    const CoreWideString ours = ProcessImagePath(GetCurrentProcess());
    return !ours.empty() &&
           CompareStringOrdinal(theirs.c_str(), static_cast<int>(theirs.size()), ours.c_str(),
                                static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const char* name) : name_(name ? name : "") {
    const CoreString messageName = name_ + kMessageSuffix;
    messageId_ = RegisterWindowMessageA(messageName.c_str());
}

bool SingleInstanceGuard::Acquire() {
    // The first call's answer stands: a second CreateMutex would always find our own mutex.
    if (mutex_ != nullptr)
        return anotherInstance_;
    mutexName_ = name_ + kMutexSuffix + ThreadDesktopName();
    CoreWideString wide;
    Utf8ToWideString(mutexName_.data(), static_cast<int>(mutexName_.size()), wide);
    mutex_ = CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD error = GetLastError();
    // A mutex made by another user's instance cannot be opened, but it still shows one running.
    anotherInstance_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
    if (mutex_ == nullptr && !anotherInstance_)
        LogApiFailure("CreateMutexW", error, 0);
    return anotherInstance_;
}

bool SingleInstanceGuard::FindOtherInstance() {
    if (!anotherInstance_ || messageId_ == 0)
        return false;
    foundWindow_ = nullptr;
    EnumWindows(&SingleInstanceGuard::ProbeWindow, reinterpret_cast<LPARAM>(this));
    return foundWindow_ != nullptr;
}

BOOL CALLBACK SingleInstanceGuard::ProbeWindow(HWND window, LPARAM guard) {
    auto* self = reinterpret_cast<SingleInstanceGuard*>(guard);
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutA(window, self->messageId_, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG,
                                             kProbeTimeoutMilliseconds, &answer);
    if (sent == 0 || answer != self->messageId_ || !IsWindowOfThisExecutable(window))
        return TRUE;
    self->foundWindow_ = window;
    return FALSE;
}

LRESULT SingleInstanceGuard::ForwardCommandLine(const char* text) {
    // Checked again: the window may have closed and its handle gone to another program since.
    if (foundWindow_ == nullptr || text == nullptr || !IsWindowOfThisExecutable(foundWindow_))
        return 0;
    if (IsIconic(foundWindow_))
        ShowWindow(foundWindow_, SW_RESTORE);
    SetForegroundWindow(foundWindow_);
    COPYDATASTRUCT data = {};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(std::strlen(text) + 1);
    data.lpData = const_cast<char*>(text);
    return SendMessageA(foundWindow_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

LRESULT SingleInstanceGuard::AnswerQuery(UINT message, WPARAM, LPARAM) const {
    return messageId_ != 0 && message == messageId_ ? static_cast<LRESULT>(messageId_) : 0;
}
