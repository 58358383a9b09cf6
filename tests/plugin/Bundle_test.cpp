// The bundle folder is found from the loaded binary's path.
#include <gtest/gtest.h>

#include "korvesta/ofx/grain/Bundle.h"
#include "korvesta/ofx/grain/Identity.h"

namespace {

// Each row pairs a binary path with its expected folder: of two nested bundles the inner one wins,
// a relative path stays relative, and a path with no bundle gives an empty string. A folder named
// just .ofx.bundle, with nothing before the suffix, does not count.
TEST(BundlePath, the_nearest_ofx_bundle_folder_above_the_binary_is_the_bundle) {
  const struct {
    const char* binary;
    const char* bundle;
  } cases[] = {
      {"/usr/OFX/Plugins/A.ofx.bundle/Contents/Linux-x86-64/A.ofx", "/usr/OFX/Plugins/A.ofx.bundle"},
      {"/x/Outer.ofx.bundle/In.ofx.bundle/Contents/Linux-x86-64/In.ofx", "/x/Outer.ofx.bundle/In.ofx.bundle"},
      {"rel/B.ofx.bundle/Contents/B.ofx", "rel/B.ofx.bundle"},
      {"/opt/plugins/C.ofx", ""},
      {"/opt/.ofx.bundle/C.ofx", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary);
    EXPECT_EQ(korvesta::ofx::bundle_of_binary(c.binary), c.bundle);
  }
}

// get_bundle_path takes no argument, so the result depends on where the test executable lies.
TEST(BundlePath, a_binary_outside_any_bundle_falls_back_to_the_standard_folder) {
  // The test program is not inside a bundle.
  EXPECT_EQ(korvesta::ofx::get_bundle_path(),
            std::string("/usr/OFX/Plugins/") + korvesta::ofx::identity::bundle_name + ".ofx.bundle");
}

}  // namespace
