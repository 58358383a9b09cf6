/*
 * Builds the display title, such as "Name 1.2.3", appending the prerelease text and its build
 * number only when that text isn't empty.
 */
#include "korvesta/ofx/grain/Identity.h"

namespace korvesta::ofx::identity {

std::string title() {
  std::string text = std::string(name) + " " + std::to_string(version_major) + "." + std::to_string(version_minor) +
                     "." + std::to_string(version_micro);
  if (*prerelease != '\0') {
    text += std::string(prerelease) + ".build" + std::to_string(prerelease_build);
  }
  return text;
}

}  // namespace korvesta::ofx::identity
