#include "choose_way.h"

namespace zaver::rewrite {

Way chooseWay(const ReplacementFacts& facts) noexcept {
    // A second name of a hard-linked song would keep the old song; a
    // symbolic link would become a plain file (the link is kept, and the
    // song it leads to is rewritten in place).
    if (facts.links != 1 || facts.symbolicLink) return Way::inPlace;
    // A rename there leaves the new file beside the song for good, and
    // removes nothing of the old one.
    if (facts.appendOnlyFolder) return Way::inPlace;
    // A caller would see the song lose what the new file could not take.
    if (!facts.attributesCarried) return Way::inPlace;
    // A program holding the song (a player, an indexer) keeps a rename out
    // where only a file nobody holds is replaced; it shares writing (our
    // open for update got in), so it reads the song changing in place.
    if (facts.heldByOthers && !facts.renameOverHeld) return Way::inPlace;
    // An 8.3 name that the new file cannot be given is made anew: the
    // rename's single step is worth more than an alias most hosts never
    // see (docs/windows.md), so it does not change the way.
    // The exchange lets the old file be checked after the step and put
    // back; a plain rename is checked just before it.
    return facts.exchangeAvailable ? Way::besideExchanged : Way::besideRenamed;
}

}  // namespace zaver::rewrite
