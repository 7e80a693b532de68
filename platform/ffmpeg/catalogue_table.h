// The fixed table behind the compressor catalogue (internal to the backend).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ffmpeg/vfw.h"

namespace plat::ffmpeg {

// One value a configurable entry offers, with the text the dialog shows.
struct OptionChoice {
  const char* value;
  const char16_t* label;
};

// The one setting worth offering for an entry (key empty when there is none).
struct EntryOption {
  const char* key = "";               // key in the per-user settings file
  const char16_t* label = u"";        // dialog label
  const char* defaultValue = "";
  std::span<const OptionChoice> choices;
};

struct CatalogueEntry {
  FOURCC handler;
  const char* encoder;            // libavcodec encoder name; null for our own raw writer
  const char16_t* name;           // short name, at most 16 characters
  const char16_t* description;    // at most 128 characters
  uint32_t flags;                 // VIDCF_*
  EntryOption option;
};

// The whole table in catalogue order, whether or not libavcodec has the encoder.
std::span<const CatalogueEntry> AllEntries();
// The entries present in the linked libavcodec, in catalogue order.
std::span<const CatalogueEntry* const> PresentEntries();
// Entry by handler code (case-insensitive) in the whole table; null if none.
const CatalogueEntry* FindEntry(FOURCC handler);
// Entry by handler code (case-insensitive), among the present ones; null if none.
const CatalogueEntry* FindPresentEntry(FOURCC handler);

// Per-user value of the entry's option (its default when unset or not a choice).
std::string OptionValue(const CatalogueEntry& entry);
void SetOptionValue(const CatalogueEntry& entry, const std::string& value);
// Settings file of the catalogue: $XDG_CONFIG_HOME/quillo/compressors.ini
// (XDG_CONFIG_HOME defaults to ~/.config).
std::string OptionsFilePath();

}  // namespace plat::ffmpeg
