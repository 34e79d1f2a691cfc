#include "host_process.h"

#include <filesystem>
#include <stdexcept>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zaver::faults {

struct HostProcess::Handles {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;  // the host's standard output
    bool ended = false;
};

namespace {

std::wstring hostProgram() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return (std::filesystem::path(self).parent_path() / L"kill_host.exe").wstring();
}

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), n);
    text.resize(static_cast<std::size_t>(n) - 1);
    return text;
}

// One byte of the host's output; 0 at its end.
char readMark(HANDLE output) {
    char mark = 0;
    DWORD n = 0;
    return ReadFile(output, &mark, 1, &n, nullptr) && n == 1 ? mark : 0;
}

}  // namespace

HostProcess::HostProcess(const std::string& mp3, const std::string& picture) : handles_(std::make_unique<Handles>()) {
    start(mp3, picture, {}, {});
}

HostProcess::HostProcess(const std::string& mp3, const std::string& picture, long calls, long long start)
    : handles_(std::make_unique<Handles>()) {
    this->start(mp3, picture, std::to_string(calls), std::to_string(start));
}

void HostProcess::start(const std::string& mp3, const std::string& picture, const std::string& calls,
                        const std::string& start) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&handles_->output, &childOutput, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(handles_->output, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + hostProgram() + L"\" \"" + wide(mp3) + L"\" \"" + wide(picture) + L"\"";
    if (!calls.empty()) command += L" " + wide(calls) + L" " + wide(start);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &handles_->process) != 0;
    CloseHandle(childOutput);
    if (!started) {
        CloseHandle(handles_->output);
        handles_->ended = true;
        throw std::runtime_error("cannot start kill_host.exe");
    }
}

HostProcess::~HostProcess() {
    if (!handles_->ended) {
        TerminateProcess(handles_->process.hProcess, 9);
        finish();
    }
    CloseHandle(handles_->process.hThread);
    CloseHandle(handles_->process.hProcess);
    CloseHandle(handles_->output);
}

bool HostProcess::waitForCall() { return readMark(handles_->output) == 'c'; }

char HostProcess::waitForAnswer() {
    if (answer_ == 0) answer_ = readMark(handles_->output);
    return answer_;
}

void HostProcess::kill() { TerminateProcess(handles_->process.hProcess, 9); }

char HostProcess::finish() {
    if (!handles_->ended) {
        WaitForSingleObject(handles_->process.hProcess, INFINITE);
        handles_->ended = true;
        if (answer_ == 0) answer_ = readMark(handles_->output);
    }
    return answer_;
}

std::string HostProcess::finishAll() {
    std::string output;
    for (char mark = readMark(handles_->output); mark != 0; mark = readMark(handles_->output)) output += mark;
    finish();
    return output;
}

}  // namespace zaver::faults
