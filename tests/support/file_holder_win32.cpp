#include "file_holder_win32.h"

#include <cwchar>

namespace zaver::test {
namespace {

std::filesystem::path holderProgram() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / L"file_holder.exe";
}

}  // namespace

FileHolder::FileHolder(const std::filesystem::path& file, DWORD access, DWORD share) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE output = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, 0)) return;
    if (!CreatePipe(&output, &childOutput, &inherit, 0)) {
        CloseHandle(childInput);
        return;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);

    wchar_t numbers[32];
    std::swprintf(numbers, sizeof numbers / sizeof numbers[0], L" %lx %lx ", static_cast<unsigned long>(access),
                  static_cast<unsigned long>(share));
    std::wstring command = L"\"" + holderProgram().wstring() + L"\"" + numbers + L"\"" + file.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process_) != 0;
    CloseHandle(childInput);
    CloseHandle(childOutput);
    if (started) {
        // One byte once it holds the file; the end of the pipe if it cannot.
        char ready = 0;
        DWORD n = 0;
        holding_ = ReadFile(output, &ready, 1, &n, nullptr) && n == 1;
    }
    CloseHandle(output);
}

FileHolder::~FileHolder() {
    if (input_ != nullptr) CloseHandle(input_);
    if (process_.hProcess != nullptr) {
        WaitForSingleObject(process_.hProcess, 60000);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

}  // namespace zaver::test
