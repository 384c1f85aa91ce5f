// Interface versions arrive as decimal texts ("1.01") and are kept as the value times 100.
#pragma once

namespace BNB_PLUGIN {

// The "%lf" reading of the narrow form of `text`, in the "C" locale whatever locale the host
// set, times 100 and truncated toward zero (1.15 gives 114). Null, a text that does not begin
// with a number and NaN give 0; values beyond the int range saturate.
int ParseInterfaceVersion(const char16_t* text);

}  // namespace BNB_PLUGIN
