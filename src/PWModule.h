#pragma once
// The module's name and version, as the host and the HTTP client show them.

namespace PWModule {
inline constexpr const char *kName = "Perlwing Photos";
// The defaults domain of the module's settings.
inline constexpr const char *kDomain = "com.quorvex.ostrel.perlwing-photos";
const char *version();
}  // namespace PWModule
