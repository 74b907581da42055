// The offer, at start-up, of the unsaved work that editors which died left in their recovery
// journals.
#pragma once

// Offers every journal that no running editor holds, newest first, in boxes over the main
// window: Yes rebuilds the commentary (after the unsaved-changes question when work is open
// already), Later (and Escape) keeps the journal for the next start, Discard removes it once
// the user confirms. A journal that holds nothing, or whose Save finished, goes without a
// word; one that can't be read is moved aside with a message.
void offer_recovery();
