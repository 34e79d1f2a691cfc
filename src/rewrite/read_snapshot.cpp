#include "read_snapshot.h"

namespace zaver::rewrite {

Status takeSnapshot(const char* path, ReadSnapshot& seen) {
    Status why;
    auto file = openUtf8(path, "rb", why);
    if (!file) {
        reportFailure("Error opening file", why);
        return why;
    }
    if (why = file->identity(seen.identity); !why) return why;
    if (why = file->size(seen.length); !why) return why;
    std::size_t got = 0;
    if (why = file->read(seen.lead.data(), seen.lead.size(), got); !why) return why;
    seen.leadLength = got;
    file->close();
    return {};
}

}  // namespace zaver::rewrite
