#pragma once
// How the client names itself (internal; PWHTTP::userAgent is the interface).

#include <string>

namespace nkhttp {

// "name/version (Macintosh; Intel Mac OS X 10.4)": every space is removed
// from the name (the version is kept as it is); an empty name becomes
// "OstrelKit" and an empty version "0". The text in parentheses is fixed,
// whatever system the program runs on.
std::string make_user_agent(const std::string &name, const std::string &version);

}  // namespace nkhttp
