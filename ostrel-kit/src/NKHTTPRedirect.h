#pragma once
// Following redirects: which answers redirect, and where to.

#include <optional>
#include <string>

namespace nkhttp {

// 301, 302, 303, 307 and 308 redirect when they carry a "location" field.
bool is_redirect_status(int status);

// The location value resolved as a URI reference against base (RFC 3986
// section 5.2), as an absolute URI; nullopt when either does not parse.
std::optional<std::string> resolve_reference(const std::string &base, const std::string &ref);

}  // namespace nkhttp
