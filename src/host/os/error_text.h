#pragma once

#include <string>

namespace host {

// The system's text for an errno value ("No space left on device").
std::string ErrorText(int error);

}  // namespace host
