/*
 * Explains an over-long file specification: a fixed opening, then at most one hint, from the first
 * test that fits.
 */
#include "engine/control_card_mistakes.h"

namespace tvx {
namespace {

constexpr std::string_view kTooLong = "longer than 12 characters";

// Comments as other tools write them.
bool LooksLikeAComment(std::string_view spec) {
  return spec.starts_with('#') || spec.starts_with("//") || spec.starts_with('\'') ||
         spec.starts_with("REM ");
}

}  // namespace

bool LooksLikeADirective(std::string_view spec) {
  return spec.starts_with('-');
}

std::string InvalidInputReason(std::string_view spec) {
  std::string reason(kTooLong);
  // The comment test skips leading blanks but the directive test does not, so " -F C:\DATA" gets
  // the leading-blank hint. Blanks alone give npos, which also counts as a leading blank.
  const size_t first = spec.find_first_not_of(' ');
  const std::string_view text = first == std::string_view::npos ? "" : spec.substr(first);
  if (LooksLikeAComment(text)) {
    reason += "; comments begin with ; or :";
  } else if (LooksLikeADirective(spec)) {
    reason += "; the directives are -F, -S, -T, -D and -X";
  } else if (first != 0) {
    reason += "; a line that begins with a blank is a file specification, never a directive";
  } else if (text.find(' ') != std::string_view::npos) {
    reason += "; one file specification to a line, a comment after ; or :";
  } else if (text.find_first_of("\\/") != std::string_view::npos) {
    // Reached only without blanks; the comma continues the length phrase, since the directory
    // counts towards the 12.
    reason += ", its directory part included";
  }
  return reason;
}

}  // namespace tvx
