#include "fault_injection.h"

namespace zaver::faults {

std::string familyName(Family family) {
    switch (family) {
        case Family::open: return "Open";
        case Family::read: return "Read";
        case Family::write: return "Write";
        case Family::kernelCopy: return "KernelCopy";
        case Family::reserve: return "Reserve";
        case Family::truncate: return "Truncate";
        case Family::allocation: return "Allocation";
        case Family::sync: return "Sync";
        case Family::rename: return "Rename";
        case Family::attribute: return "Attribute";
    }
    return "Unknown";
}

bool platformHas(Family family) {
#ifdef _WIN32
    return family != Family::rename && family != Family::attribute;
#else
    (void)family;
    return true;
#endif
}

bool canFail(Family family, Way way) {
    switch (way) {
        case Way::whole: return true;
        case Way::half: return family == Family::read || family == Family::write || family == Family::kernelCopy;
        case Way::torn: return family == Family::write || family == Family::kernelCopy || family == Family::reserve;
    }
    return false;
}

}  // namespace zaver::faults
