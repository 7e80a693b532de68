// The text of "quillo --help", made at build time from the manual page
// (packaging/quillo.1), so the two always say the same. UTF-8.
#pragma once

namespace quillo {

const char* HelpText();

}  // namespace quillo
