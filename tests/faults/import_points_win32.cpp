#include "import_points_win32.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace zaver::faults {
namespace {

constexpr std::size_t kThunkBytes = 64;

std::vector<std::string> names;  // by slot, as the thunks number them
std::atomic<DWORD> armedThread{0};
std::function<void(const char*)> armedAction;
thread_local bool acting = false;

// Reached from every thunk with its number, before the real function.
extern "C" void __cdecl reachedImportPoint(unsigned index) {
    if (acting || armedThread.load() != GetCurrentThreadId()) return;
    const DWORD error = GetLastError();
    acting = true;
    armedAction(names[index].c_str());
    acting = false;
    SetLastError(error);
}

void put(std::uint8_t*& at, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) *at++ = byte;
}

template <typename Value>
void put(std::uint8_t*& at, Value value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

// A thunk that calls reachedImportPoint(index) and jumps to `original`,
// every argument register and the stack as the caller left them.
void makeThunk(std::uint8_t* at, unsigned index, void* original, void** originalSlot) {
#if defined(_WIN64)
    (void)originalSlot;
    put(at, {0x51, 0x52, 0x41, 0x50, 0x41, 0x51});  // push rcx, rdx, r8, r9
    put(at, {0x48, 0x83, 0xEC, 0x28});              // sub rsp, 40: shadow space, aligned to 16
    put(at, {0xB9});                                // mov ecx, index
    put(at, static_cast<std::uint32_t>(index));
    put(at, {0x48, 0xB8});  // mov rax, reachedImportPoint
    put(at, reinterpret_cast<std::uint64_t>(&reachedImportPoint));
    put(at, {0xFF, 0xD0});                          // call rax
    put(at, {0x48, 0x83, 0xC4, 0x28});              // add rsp, 40
    put(at, {0x41, 0x59, 0x41, 0x58, 0x5A, 0x59});  // pop r9, r8, rdx, rcx
    put(at, {0x48, 0xB8});                          // mov rax, original
    put(at, reinterpret_cast<std::uint64_t>(original));
    put(at, {0xFF, 0xE0});  // jmp rax
#else
    (void)original;
    put(at, {0x68});  // push index
    put(at, static_cast<std::uint32_t>(index));
    put(at, {0xB8});  // mov eax, reachedImportPoint
    put(at, reinterpret_cast<std::uint32_t>(&reachedImportPoint));
    put(at, {0xFF, 0xD0});        // call eax
    put(at, {0x83, 0xC4, 0x04});  // add esp, 4
    put(at, {0xFF, 0x25});        // jmp [originalSlot]
    put(at, reinterpret_cast<std::uint32_t>(originalSlot));
#endif
}

bool install(HMODULE module, const char* dll) {
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    std::vector<IMAGE_THUNK_DATA*> slots;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        const DWORD lookup = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + lookup);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            names.emplace_back(reinterpret_cast<const char*>(byName->Name));
            slots.push_back(slot);
        }
    }
    if (slots.empty()) return false;
    // Kept for the life of the process: a thread may still be inside a thunk
    // whenever a test ends.
    auto* thunks = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, slots.size() * kThunkBytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    auto** originals = new void*[slots.size()];
    if (thunks == nullptr) return false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        originals[i] = reinterpret_cast<void*>(slots[i]->u1.Function);
        makeThunk(thunks + i * kThunkBytes, static_cast<unsigned>(i), originals[i], &originals[i]);
    }
    FlushInstructionCache(GetCurrentProcess(), thunks, slots.size() * kThunkBytes);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        DWORD protection = 0;
        if (VirtualProtect(&slots[i]->u1.Function, sizeof slots[i]->u1.Function, PAGE_READWRITE, &protection) == 0) {
            return false;
        }
        slots[i]->u1.Function = reinterpret_cast<decltype(slots[i]->u1.Function)>(thunks + i * kThunkBytes);
        VirtualProtect(&slots[i]->u1.Function, sizeof slots[i]->u1.Function, protection, &protection);
    }
    return true;
}

}  // namespace

bool installImportPoints(HMODULE module, const char* dll) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&] { installed = install(module, dll); });
    return installed;
}

void armImportPoints(std::function<void(const char* function)> action) {
    armedThread.store(0);
    armedAction = std::move(action);
    armedThread.store(GetCurrentThreadId());
}

void disarmImportPoints() {
    armedThread.store(0);
    armedAction = nullptr;
}

}  // namespace zaver::faults
