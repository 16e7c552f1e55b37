// What the watched streams say about the entry a run applied: why its aspect
// keyword edited no sequence header, and keywords that do harm.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/play/Play.h"

namespace ambrelt::host {

// The applied entry, when a tune applied one.
std::optional<TChannelRecord> AppliedEntry(const PlayReport& report);

// Why the applied entry's 16:9 or 4:3 could edit no sequence header of the
// video it was given: no MPEG-2 sequence header at all (by the PMT's word:
// another codec, or MPEG-2 cut between two sequence headers), none within
// the plug-in's reach, or every one already saying what the entry asks.
// Empty when it could, or when the video was not routed.
std::string AspectReason(const PlayReport& report);

// What the plug-in asks of the video's sequence parameter sets after a tune
// that selected tune's entry, with its menu item as it now stands (unchecked:
// patching off): the wanted index of the entry's 16:9 or 4:3, or kNotAsked.
size_t AskedAspect(const BriefTune& tune, const std::optional<MenuItemState>& menu);

// Per codec whose sequence parameter sets passed on VPID: how many, and for
// each aspect asked while they passed, how many the plug-in set, how many had
// it already and why the others keep theirs. "" / an empty object when none.
std::string SpsCountsText(const PlayReport& report);
// "video PID 256 (0x0100)", or "video PIDs 256 (0x0100), 512 (0x0200)" when
// tunes watched more than one: the PIDs whose packets the counts are of.
std::string VideoPidsText(const PlayReport& report);
nlohmann::json SpsCountsJson(const PlayReport& report);

// Keywords of the applied entry that harm the recording (AC3PES on audio
// that is not AC-3), each in one sentence. The plug-in still does what it does.
std::vector<std::string> StreamWarnings(const PlayReport& report);

}  // namespace ambrelt::host
