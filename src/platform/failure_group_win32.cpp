#include "failure_group.h"

#include "error_table_win32.h"

namespace zaver {

FailureGroup failureGroup(std::uint32_t code) noexcept { return meaningOf(code).group; }

}  // namespace zaver
