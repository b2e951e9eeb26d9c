#include <gtest/gtest.h>

#include "manifest/app_manifest.h"

namespace scorvel::manifest {
namespace {

TEST(AppManifest, Builds) {
  auto m = build_context(EmbeddedAssetTable{});
  ASSERT_TRUE(m.has_value()) << m.error();
}

}  // namespace
}  // namespace scorvel::manifest
