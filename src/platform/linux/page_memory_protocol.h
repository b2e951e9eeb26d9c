#pragma once
// What the host and the web process extension say to each other about the pages' memory.

namespace scorvel::platform::linux_backend {

// To one page: collect the garbage of every page now. The reply, of the same name, carries
// (b full: a whole collection was made, not only hastened; t microseconds it took).
inline constexpr char kCollectGarbageMessage[] = "scorvel-collect-garbage";

// The extension's folder beside the program (the build puts it there).
inline constexpr char kWebExtensionFolder[] = "web-extensions";

}  // namespace scorvel::platform::linux_backend
