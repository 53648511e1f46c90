/*
 * Maps each reason to a string literal, so the returned view stays valid for the whole run.
 */
#include "fileservices/passed_over.h"

namespace tvx {

std::string_view PassedOverText(PassedOverWhy why) {
  switch (why) {
    case PassedOverWhy::Hidden:
      return "hidden";
    case PassedOverWhy::NotARegularFile:
      return "not a regular file";
    case PassedOverWhy::LinkOfAnotherOwner:
      return "a link owned by another user";
    case PassedOverWhy::NoUniqueAlias:
      return "no unique alias";
  }
  // Reached only by a value that matches no enumerator.
  return "";
}

}  // namespace tvx
