#pragma once
// The content-security policy the pages run under. This is the one place the policy is written;
// web/index.html declares the same policy (plus "script-src 'self'") and a test keeps the two
// in step.

#include <span>
#include <string>
#include <string_view>

namespace scorvel::manifest {

// Directives separated by "; ", sources by single spaces, no final semicolon. Pages come from
// scorvel://localhost; the image scheme and the command channel are named in their scheme form
// and in their origin form. The asset protocol is named but nothing serves it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: asset://localhost data: tindrelo: tindrelo://localhost; "
    "connect-src 'self' ipc: ipc://localhost";

// The policy as index.html declares it: "script-src 'self'" right after default-src, and a
// final semicolon.
std::string index_page_policy(std::string_view policy = kContentSecurityPolicy);

enum class CspHashKind { Script, Style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // "'sha256-<base64>'"
};

// The policy for one HTML response: script hashes join script-src and style hashes style-src
// (each directive added when missing, 'self' added before the hashes when
// missing). Without hashes the policy is
// returned unchanged.
std::string policy_with_hashes(std::string_view policy, std::span<const CspHash> hashes);

}  // namespace scorvel::manifest
