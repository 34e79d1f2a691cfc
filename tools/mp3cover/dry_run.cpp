#include "dry_run.h"

#include <cstdio>
#include <vector>

#include "embed.h"

namespace mp3cover {
namespace {

// As wide as the longest, so that the names stand in one column.
const char* label(Outcome::Kind kind) {
    switch (kind) {
    case Outcome::Kind::embedded:
        return "would embed";
    case Outcome::Kind::done:
        return "done       ";
    case Outcome::Kind::skipped:
        return "skipped    ";
    case Outcome::Kind::folder:
        return "folder     ";
    case Outcome::Kind::notStarted:
        return "not done   ";
    case Outcome::Kind::kept:
        return "would keep ";
    case Outcome::Kind::hasCover:
        return "skipped    ";
    case Outcome::Kind::removed:
        return "would remove";
    case Outcome::Kind::leftAlone:
        return "skipped    ";
    case Outcome::Kind::failed:
        break;
    }
    return "would fail ";
}

void printLine(Outcome::Kind kind, const std::string& name, const std::string& detail, bool removing) {
    // "would remove" is one longer than the others, which stand beside it then.
    const char* pad = removing && kind != Outcome::Kind::removed ? " " : "";
    if (detail.empty()) {
        std::printf("%s%s  %s\n", label(kind), pad, name.c_str());
    } else {
        std::printf("%s%s  %s: %s\n", label(kind), pad, name.c_str(), detail.c_str());
    }
}

}  // namespace

Counts reportDryRun(const Plan& plan, bool force, bool removing) {
    Counts counts;
    // As in the run: a folder's cover warns only where it would go into a song.
    std::vector<bool> folderChanges(plan.items.size(), false);
    for (const PlanItem& item : plan.items) {
        if (item.toEmbed && item.folder) folderChanges[*item.folder] = true;
    }
    for (const PlanItem& item : plan.items) {
        Outcome outcome = item.outcome;
        if (item.toEmbed && removing) {
            if (auto refusal = refusalBeforeRewriting(item.name, true)) {
                outcome = {Outcome::Kind::failed, *refusal};
            } else {
                outcome = {Outcome::Kind::removed, item.holds};
            }
        } else if (item.toEmbed) {
            if (auto refusal = refusalBeforeEmbedding(item.name, force, true)) {
                outcome = {Outcome::Kind::failed, *refusal};
            } else {
                // Which cover, since with --folders each folder has its own, and what it replaces.
                const std::string cover = item.ownCover ? "its own front cover, scaled" : plan.covers[item.cover].path;
                outcome = {Outcome::Kind::embedded, cover + " (" + item.holds + ")"};
            }
        }
        // Not reached before the run was interrupted: the summary counts them.
        if (outcome.kind == Outcome::Kind::notStarted) {
            counts.add(item, outcome.kind);
            continue;
        }
        printLine(outcome.kind, item.name, outcome.reason, removing);
        const bool changes = item.isFolder ? folderChanges[static_cast<std::size_t>(&item - plan.items.data())]
                                           : outcome.kind == Outcome::Kind::embedded;
        if (changes) {
            for (const std::string& warning : item.warnings) std::printf("  warning: %s\n", warning.c_str());
        }
        counts.add(item, outcome.kind);
    }
    std::fflush(stdout);
    return counts;
}

}  // namespace mp3cover
