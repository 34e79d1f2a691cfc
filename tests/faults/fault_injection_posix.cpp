// The fault injection of fault_injection.h on Linux: the fault shim for the
// library's file calls, the allocation probe for its memory.
#include "fault_injection.h"

#include <cerrno>
#include <memory>

#include "ZaVerEr3EzoRavad.h"
#include "allocation_probe.h"
#include "fault_shim.h"

namespace zaver::faults {
namespace {

// Allocation has no number in the shim, because the allocation probe counts it. The callers below
// branch on that family first, so -1 is never used as an index.
int shimFamily(Family family) {
    switch (family) {
        case Family::open: return ZAVER_FAULT_OPEN;
        case Family::read: return ZAVER_FAULT_READ;
        case Family::write: return ZAVER_FAULT_WRITE;
        case Family::kernelCopy: return ZAVER_FAULT_KERNEL_COPY;
        case Family::reserve: return ZAVER_FAULT_RESERVE;
        case Family::truncate: return ZAVER_FAULT_TRUNCATE;
        case Family::sync: return ZAVER_FAULT_SYNC;
        case Family::rename: return ZAVER_FAULT_RENAME;
        case Family::attribute: return ZAVER_FAULT_ATTRIBUTE;
        case Family::allocation: break;
    }
    return -1;
}

// The allocation number armed last, 0 for none; faultFired compares the probe's count with it.
long armedAllocation = 0;
// The shim takes a plain function pointer, so the std::function waits here for runOpenAction.
std::unique_ptr<std::function<void()>> openAction;

void runOpenAction(void*) {
    // Moved out before it runs, so that the action may itself call beforeOpen or resetFaults
    // without destroying the function being executed.
    const auto action = std::move(openAction);
    if (action) (*action)();
}

}  // namespace

std::uint32_t injectedCode(Family family) {
    switch (family) {
        case Family::open: return EACCES;
        case Family::reserve: return ENOSPC;
        case Family::allocation: return ENOMEM;
        default: return EIO;
    }
}

void armFault(Family family, long nth, Way way) {
    if (family == Family::allocation) {
        armedAllocation = nth;
        failNthAllocation(static_cast<std::size_t>(nth));
        return;
    }
    const int code = static_cast<int>(injectedCode(family));
    switch (way) {
        case Way::whole: zaverFaultArm(shimFamily(family), nth, code); break;
        case Way::half: zaverFaultArmPartial(shimFamily(family), nth, code); break;
        case Way::torn: zaverFaultArmTorn(shimFamily(family), nth, code); break;
    }
}

long faultCalls(Family family) {
    if (family == Family::allocation) return static_cast<long>(allocationsSinceArmed());
    return zaverFaultCalls(shimFamily(family));
}

bool faultFired(Family family) {
    // The probe gives only a count, so the fault has come once the count reaches the armed number:
    // armed at 3, this is true from the third allocation on.
    if (family == Family::allocation) return armedAllocation > 0 && faultCalls(family) >= armedAllocation;
    return zaverFaultFired(shimFamily(family)) != 0;
}

void resetFaults() {
    zaverFaultReset();
    armedAllocation = 0;
    failNthAllocation(0);
    openAction.reset();
}

void beforeOpen(const std::string& path, long nth, std::function<void()> action) {
    // Stored before the shim is armed, so that the callback finds it.
    openAction = std::make_unique<std::function<void()>>(std::move(action));
    zaverFaultBeforeOpen(path.c_str(), nth, runOpenAction, nullptr);
}

Answer callTheExport(const std::string& mp3, const std::string& picture) {
    // A call that leaves errno alone is then seen as kUntouchedCode.
    errno = static_cast<int>(kUntouchedCode);
    const bool result = setMp3CoverArt(mp3.c_str(), picture.c_str());
    // Read straight after the call, before another call can change errno.
    return {result, static_cast<std::uint32_t>(errno)};
}

}  // namespace zaver::faults
